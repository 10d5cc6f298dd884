// Shader validation before the driver: glslang parses the source as GLSL ES (1.00 on
// WebGL 1 contexts, 1.00 or 3.00 on WebGL 2) and the WebGL limits are applied on top:
// identifiers of at most 256 characters (1024 for 3.00), none with the reserved webgl_
// prefixes, sources of bounded size, and only the characters GLSL ES allows outside
// comments.
#include "webgl.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <cctype>

namespace qb::webgl {

namespace {

constexpr size_t kMaxSourceBytes = 1 << 20;

bool glslang_ready()
{
  static const bool ready = glslang::InitializeProcess();
  return ready;
}

// The source without its comments (each replaced by a space) and with line
// continuations kept; unterminated block comments run to the end.
std::string without_comments(const std::string &source)
{
  std::string out;
  out.reserve(source.size());
  for (size_t i = 0; i < source.size(); i++) {
    if (source.compare(i, 2, "//") == 0) {
      while (i < source.size() && source[i] != '\n')
        i++;
      out += '\n';
    } else if (source.compare(i, 2, "/*") == 0) {
      const size_t end = source.find("*/", i + 2);
      i = end == std::string::npos ? source.size() : end + 1;
      out += ' ';
    } else {
      out += source[i];
    }
  }
  return out;
}

// The WebGL limits on identifiers; a reason when one is broken.
std::string identifier_problem(const std::string &code, size_t longest)
{
  for (size_t i = 0; i < code.size();) {
    const unsigned char c = static_cast<unsigned char>(code[i]);
    if (!(std::isalpha(c) || c == '_')) {
      // Skip whole numbers so that suffixes are not read as identifiers.
      if (std::isdigit(c))
        while (i < code.size() && (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '.'))
          i++;
      else
        i++;
      continue;
    }
    size_t end = i;
    while (end < code.size() && (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_'))
      end++;
    const std::string word = code.substr(i, end - i);
    if (word.size() > longest)
      return "identifier longer than " + std::to_string(longest) + " characters";
    if (word.rfind("webgl_", 0) == 0 || word.rfind("_webgl_", 0) == 0)
      return "identifier '" + word + "' uses a reserved prefix";
    i = end;
  }
  return {};
}

// The language version a shader declares: 100 without a #version line, 300 for
// "#version 300 es", 0 for anything else.
int declared_version(const std::string &code)
{
  gchar **lines = g_strsplit(code.c_str(), "\n", -1);
  int found = 100;
  for (gchar **line = lines; *line; line++) {
    gchar **words = g_strsplit_set(g_strstrip(*line), " \t#", -1);
    std::vector<std::string> parts;
    for (gchar **word = words; *word; word++)
      if (**word)
        parts.emplace_back(*word);
    g_strfreev(words);
    if ((*line)[0] != '#' || parts.empty() || parts[0] != "version")
      continue;
    if (parts.size() == 2 && parts[1] == "100")
      found = 100;
    else if (parts.size() == 3 && parts[1] == "300" && parts[2] == "es")
      found = 300;
    else
      found = 0;
    break;
  }
  g_strfreev(lines);
  return found;
}

} // namespace

bool source_characters_valid(const std::string &source)
{
  const std::string code = without_comments(source);
  for (unsigned char c : code) {
    if (c >= 32 && c <= 126 && c != '"' && c != '$' && c != '\'' && c != '@' && c != '`')
      continue;
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
      continue;
    return false;
  }
  return true;
}

bool validate_shader(int version, GLenum type, const std::string &source, std::string *log)
{
  if (source.size() > kMaxSourceBytes) {
    *log = "ERROR: shader source too long";
    return false;
  }
  if (!glslang_ready()) {
    *log = "ERROR: the shader validator is not available";
    return false;
  }
  const EShLanguage stage = type == GL_VERTEX_SHADER ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(stage);
  const char *text = source.c_str();
  shader.setStrings(&text, 1);
  shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientNone, 0);
  if (!shader.parse(GetDefaultResources(), 100, EEsProfile, false, false, EShMsgDefault)) {
    *log = shader.getInfoLog();
    return false;
  }
  const int language = declared_version(without_comments(source));
  if (!(language == 100 || (language == 300 && version >= 2))) {
    *log = "ERROR: GLSL ES " + std::string(version >= 2 ? "1.00 or 3.00" : "1.00") + " expected";
    return false;
  }
  const std::string problem = identifier_problem(without_comments(source), language == 300 ? 1024 : 256);
  if (!problem.empty()) {
    *log = "ERROR: " + problem;
    return false;
  }
  return true;
}

} // namespace qb::webgl
