// The checks before a draw. An OpenGL ES context reads an enabled attribute array
// without a buffer from client memory and takes an index offset as an address when no
// element-array buffer is bound; a page must never reach either, nor read past the end
// of a buffer. So a draw needs a program in use, a buffer behind every attribute array
// that program reads, and enough bytes in each for the vertices (and instances) the draw
// covers; an element draw needs an element-array buffer holding all its indices, whose
// largest value bounds the vertices.
#include "webgl_natives.h"

#include <cstring>

namespace qb::webgl {

namespace {

int64_t type_size(GLenum type)
{
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE:
    return 1;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT:
    return 2;
  default:
    return 4;
  }
}

int64_t element_bytes(GLint size, GLenum type)
{
  if (type == GL_INT_2_10_10_10_REV || type == GL_UNSIGNED_INT_2_10_10_10_REV)
    return 4;
  return int64_t(size) * type_size(type);
}

GLint attribute(GLuint index, GLenum pname)
{
  GLint value = 0;
  glGetVertexAttribiv(index, pname, &value);
  return value;
}

// The attribute arrays read by the current program hold `vertices` vertices and
// `instances` instances.
bool attributes_cover(Context *gl, int64_t vertices, int64_t instances)
{
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  ObjectRef program = current ? gl->find(Kind::program, GLuint(current)) : nullptr;
  if (!program) {
    gl->fail(GL_INVALID_OPERATION);
    return false;
  }
  // Every enabled array needs a buffer, read by the program or not.
  GLint arrays = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &arrays);
  for (GLint index = 0; index < arrays; index++) {
    if (attribute(GLuint(index), GL_VERTEX_ATTRIB_ARRAY_ENABLED) &&
        !gl->find(Kind::buffer, GLuint(attribute(GLuint(index), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING)))) {
      gl->fail(GL_INVALID_OPERATION);
      return false;
    }
  }
  for (GLint location : program->attribute_locations) {
    const GLuint index = GLuint(location);
    if (!attribute(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED))
      continue;
    ObjectRef buffer = gl->find(Kind::buffer, GLuint(attribute(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING)));
    const int64_t element =
        element_bytes(attribute(index, GL_VERTEX_ATTRIB_ARRAY_SIZE), GLenum(attribute(index, GL_VERTEX_ATTRIB_ARRAY_TYPE)));
    const GLint stride = attribute(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE);
    void *pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    const int64_t offset = int64_t(reinterpret_cast<intptr_t>(pointer));
    const GLint divisor = gl->version >= 2 ? attribute(index, GL_VERTEX_ATTRIB_ARRAY_DIVISOR) : 0;
    const int64_t needed = divisor ? (instances + divisor - 1) / divisor : vertices;
    if (needed <= 0)
      continue;
    const int64_t step = stride ? stride : element;
    if (offset + (needed - 1) * step + element > buffer->size) {
      gl->fail(GL_INVALID_OPERATION);
      return false;
    }
  }
  return true;
}

template <typename T> int64_t largest_index(const uint8_t *bytes, int64_t count, T restart, bool skip_restart)
{
  int64_t largest = -1;
  for (int64_t index = 0; index < count; index++) {
    T value;
    std::memcpy(&value, bytes + index * int64_t(sizeof(T)), sizeof(T));
    if (skip_restart && value == restart)
      continue;
    largest = std::max(largest, int64_t(value));
  }
  return largest;
}

} // namespace

bool check_arrays_draw(Context *gl, int32_t first, int32_t count, int32_t instances)
{
  if (first < 0 || count < 0 || instances < 0) {
    gl->fail(GL_INVALID_VALUE);
    return false;
  }
  if (count == 0 || instances == 0)
    return attributes_cover(gl, 0, 0);
  return attributes_cover(gl, int64_t(first) + count, instances);
}

bool check_elements_draw(Context *gl, int32_t count, GLenum type, int32_t offset, int32_t instances)
{
  if (count < 0 || offset < 0 || instances < 0) {
    gl->fail(GL_INVALID_VALUE);
    return false;
  }
  int64_t size = 0;
  if (type == GL_UNSIGNED_BYTE)
    size = 1;
  else if (type == GL_UNSIGNED_SHORT)
    size = 2;
  else if (type == GL_UNSIGNED_INT && gl->version >= 2)
    size = 4;
  if (!size) {
    gl->fail(GL_INVALID_ENUM);
    return false;
  }
  if (offset % size) {
    gl->fail(GL_INVALID_OPERATION);
    return false;
  }
  Object *indices = bound_buffer(gl, GL_ELEMENT_ARRAY_BUFFER);
  if (!indices || int64_t(offset) + int64_t(count) * size > int64_t(indices->shadow.size())) {
    gl->fail(GL_INVALID_OPERATION);
    return false;
  }
  if (count == 0 || instances == 0)
    return attributes_cover(gl, 0, 0);
  const uint8_t *bytes = indices->shadow.data() + offset;
  const bool restart = gl->version >= 2;
  int64_t largest = size == 1   ? largest_index<uint8_t>(bytes, count, 0xff, restart)
                    : size == 2 ? largest_index<uint16_t>(bytes, count, 0xffff, restart)
                                : largest_index<uint32_t>(bytes, count, 0xffffffffu, restart);
  return attributes_cover(gl, largest + 1, instances);
}

void note_link(Object *program)
{
  program->links++;
  GLint linked = 0, count = 0;
  glGetProgramiv(program->name, GL_LINK_STATUS, &linked);
  // A failed link leaves a program in use running its last executable: its checks stay.
  if (!linked)
    return;
  program->attribute_locations.clear();
  glGetProgramiv(program->name, GL_ACTIVE_ATTRIBUTES, &count);
  for (GLint index = 0; index < count; index++) {
    char name[256] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttrib(program->name, GLuint(index), sizeof name - 1, nullptr, &size, &type, name);
    const GLint location = glGetAttribLocation(program->name, name);
    if (location < 0)
      continue; // built-ins such as gl_VertexID
    // Matrices take one location per column.
    int columns = 1;
    switch (type) {
    case GL_FLOAT_MAT2:
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT2x4:
      columns = 2;
      break;
    case GL_FLOAT_MAT3:
    case GL_FLOAT_MAT3x2:
    case GL_FLOAT_MAT3x4:
      columns = 3;
      break;
    case GL_FLOAT_MAT4:
    case GL_FLOAT_MAT4x2:
    case GL_FLOAT_MAT4x3:
      columns = 4;
      break;
    default:
      break;
    }
    for (int slot = 0; slot < columns * std::max(size, 1); slot++)
      program->attribute_locations.push_back(location + slot);
  }
}

} // namespace qb::webgl
