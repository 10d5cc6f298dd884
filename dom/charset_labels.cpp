/*
 * Resolves an encoding label, as a page or script would write it, to one of a fixed set of
 * encoding records. A lookup trims and lower-cases the label, then scans a table whose rows point
 * at the records, so many spellings end at the same object. Each record pairs the name reported to
 * callers with the converter that does the work, if there is one, and a kind that tells decoders
 * how to treat it. Everything is constant data with static storage, so returned pointers stay
 * valid for the whole process and may be compared or used as map keys, as lower_name does.
 */
#include "charset_labels.h"

#include <glib.h>

#include <string>

namespace qb::dom {

namespace {

using K = EncodingKind;

// Shift_JIS, EUC-KR, Big5 and ISO-2022-JP name glibc converters that cover the
// extensions the web relies on (CP932, CP949, BIG5-HKSCS, ISO-2022-JP-3); GBK is
// decoded as gb18030, as the Encoding standard asks.
constexpr Encoding kUtf8{"UTF-8", nullptr, K::utf8};
constexpr Encoding kIbm866{"IBM866", "IBM866", K::single_byte};
constexpr Encoding kIso2{"ISO-8859-2", "ISO-8859-2", K::single_byte};
constexpr Encoding kIso3{"ISO-8859-3", "ISO-8859-3", K::single_byte};
constexpr Encoding kIso4{"ISO-8859-4", "ISO-8859-4", K::single_byte};
constexpr Encoding kIso5{"ISO-8859-5", "ISO-8859-5", K::single_byte};
// The "-e" and "-i" label variants both land on this one record, unlike Hebrew, where
// "iso-8859-8-i" has a record of its own.
constexpr Encoding kIso6{"ISO-8859-6", "ISO-8859-6", K::single_byte};
constexpr Encoding kIso7{"ISO-8859-7", "ISO-8859-7", K::single_byte};
constexpr Encoding kIso8{"ISO-8859-8", "ISO-8859-8", K::single_byte};
// Same converter as kIso8 but a separate record, because the reported name must differ: "logical"
// gives "iso-8859-8-i" through qb_charset_name, while "visual" gives "iso-8859-8".
constexpr Encoding kIso8i{"ISO-8859-8-I", "ISO-8859-8", K::single_byte};
constexpr Encoding kIso10{"ISO-8859-10", "ISO-8859-10", K::single_byte};
constexpr Encoding kIso13{"ISO-8859-13", "ISO-8859-13", K::single_byte};
constexpr Encoding kIso14{"ISO-8859-14", "ISO-8859-14", K::single_byte};
constexpr Encoding kIso15{"ISO-8859-15", "ISO-8859-15", K::single_byte};
constexpr Encoding kIso16{"ISO-8859-16", "ISO-8859-16", K::single_byte};
constexpr Encoding kKoi8r{"KOI8-R", "KOI8-R", K::single_byte};
constexpr Encoding kKoi8u{"KOI8-U", "KOI8-U", K::single_byte};
constexpr Encoding kMac{"macintosh", "MACINTOSH", K::single_byte};
// Also serves the labels "iso-8859-11" and "tis-620", so text declared with either is reported and
// converted as windows-874.
constexpr Encoding kW874{"windows-874", "CP874", K::single_byte};
constexpr Encoding kW1250{"windows-1250", "CP1250", K::single_byte};
constexpr Encoding kW1251{"windows-1251", "CP1251", K::single_byte};
// Takes the Latin-1 and ASCII labels too, as the Encoding standard asks: "latin1", "iso-8859-1"
// and "us-ascii" all report "windows-1252". There is deliberately no separate ISO-8859-1 record.
constexpr Encoding kW1252{"windows-1252", "CP1252", K::single_byte};
constexpr Encoding kW1253{"windows-1253", "CP1253", K::single_byte};
// Likewise stands in for ISO-8859-9, whose labels, "latin5" among them, point here.
constexpr Encoding kW1254{"windows-1254", "CP1254", K::single_byte};
constexpr Encoding kW1255{"windows-1255", "CP1255", K::single_byte};
constexpr Encoding kW1256{"windows-1256", "CP1256", K::single_byte};
constexpr Encoding kW1257{"windows-1257", "CP1257", K::single_byte};
constexpr Encoding kW1258{"windows-1258", "CP1258", K::single_byte};
constexpr Encoding kMacCyr{"x-mac-cyrillic", "MAC-CYRILLIC", K::single_byte};
// Shares its converter with kGb18030 but keeps its own name, so "gb2312" is reported as "gbk" and
// not as "gb18030".
constexpr Encoding kGbk{"GBK", "GB18030", K::multi_byte};
constexpr Encoding kGb18030{"gb18030", "GB18030", K::multi_byte};
constexpr Encoding kBig5{"Big5", "BIG5-HKSCS", K::multi_byte};
constexpr Encoding kEucJp{"EUC-JP", "EUC-JP", K::multi_byte};
constexpr Encoding kIso2022Jp{"ISO-2022-JP", "ISO-2022-JP-3", K::multi_byte};
constexpr Encoding kShiftJis{"Shift_JIS", "CP932", K::multi_byte};
constexpr Encoding kEucKr{"EUC-KR", "CP949", K::multi_byte};
// Has no converter name, so code using a record must look at the kind before it reaches for the
// converter. The labels that lead here, such as "iso-2022-kr", still count as known: the lookup
// returns this record and not nullptr.
constexpr Encoding kReplacement{"replacement", nullptr, K::replacement};
constexpr Encoding kUtf16be{"UTF-16BE", "UTF-16BE", K::utf16be};
// The label "utf-16", which names no byte order, resolves to this little-endian record; big endian
// has to be asked for with "utf-16be" or "unicodefffe".
constexpr Encoding kUtf16le{"UTF-16LE", "UTF-16LE", K::utf16le};
// Like kUtf8 and kReplacement it names no converter; the kind alone selects how the bytes are
// decoded.
constexpr Encoding kUserDefined{"x-user-defined", nullptr, K::x_user_defined};

// One accepted spelling and the record it stands for. The pointer refers to one of the constants
// above, so rows for the same encoding share one address.
struct Label {
  std::string_view label;
  const Encoding *encoding;
};

// Labels must be written in lower case and without surrounding whitespace, because the lookup
// normalises only its input and then compares exactly; a row containing a capital could never
// match. Rows are grouped by encoding for the reader. The scan does not depend on their order as
// long as each label appears once; with a duplicate, the earlier row would win.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", &kUtf8},
    {"unicode11utf8", &kUtf8},
    {"unicode20utf8", &kUtf8},
    {"utf-8", &kUtf8},
    {"utf8", &kUtf8},
    {"x-unicode20utf8", &kUtf8},
    {"866", &kIbm866},
    {"cp866", &kIbm866},
    {"csibm866", &kIbm866},
    {"ibm866", &kIbm866},
    {"csisolatin2", &kIso2},
    {"iso-8859-2", &kIso2},
    {"iso-ir-101", &kIso2},
    {"iso8859-2", &kIso2},
    {"iso88592", &kIso2},
    {"iso_8859-2", &kIso2},
    {"iso_8859-2:1987", &kIso2},
    {"l2", &kIso2},
    {"latin2", &kIso2},
    {"csisolatin3", &kIso3},
    {"iso-8859-3", &kIso3},
    {"iso-ir-109", &kIso3},
    {"iso8859-3", &kIso3},
    {"iso88593", &kIso3},
    {"iso_8859-3", &kIso3},
    {"iso_8859-3:1988", &kIso3},
    {"l3", &kIso3},
    {"latin3", &kIso3},
    {"csisolatin4", &kIso4},
    {"iso-8859-4", &kIso4},
    {"iso-ir-110", &kIso4},
    {"iso8859-4", &kIso4},
    {"iso88594", &kIso4},
    {"iso_8859-4", &kIso4},
    {"iso_8859-4:1988", &kIso4},
    {"l4", &kIso4},
    {"latin4", &kIso4},
    {"csisolatincyrillic", &kIso5},
    {"cyrillic", &kIso5},
    {"iso-8859-5", &kIso5},
    {"iso-ir-144", &kIso5},
    {"iso8859-5", &kIso5},
    {"iso88595", &kIso5},
    {"iso_8859-5", &kIso5},
    {"iso_8859-5:1988", &kIso5},
    {"arabic", &kIso6},
    {"asmo-708", &kIso6},
    {"csiso88596e", &kIso6},
    {"csiso88596i", &kIso6},
    {"csisolatinarabic", &kIso6},
    {"ecma-114", &kIso6},
    {"iso-8859-6", &kIso6},
    {"iso-8859-6-e", &kIso6},
    {"iso-8859-6-i", &kIso6},
    {"iso-ir-127", &kIso6},
    {"iso8859-6", &kIso6},
    {"iso88596", &kIso6},
    {"iso_8859-6", &kIso6},
    {"iso_8859-6:1987", &kIso6},
    {"csisolatingreek", &kIso7},
    {"ecma-118", &kIso7},
    {"elot_928", &kIso7},
    {"greek", &kIso7},
    {"greek8", &kIso7},
    {"iso-8859-7", &kIso7},
    {"iso-ir-126", &kIso7},
    {"iso8859-7", &kIso7},
    {"iso88597", &kIso7},
    {"iso_8859-7", &kIso7},
    {"iso_8859-7:1987", &kIso7},
    {"sun_eu_greek", &kIso7},
    {"csiso88598e", &kIso8},
    {"csisolatinhebrew", &kIso8},
    {"hebrew", &kIso8},
    {"iso-8859-8", &kIso8},
    {"iso-8859-8-e", &kIso8},
    {"iso-ir-138", &kIso8},
    {"iso8859-8", &kIso8},
    {"iso88598", &kIso8},
    {"iso_8859-8", &kIso8},
    {"iso_8859-8:1988", &kIso8},
    {"visual", &kIso8},
    {"csiso88598i", &kIso8i},
    {"iso-8859-8-i", &kIso8i},
    {"logical", &kIso8i},
    {"csisolatin6", &kIso10},
    {"iso-8859-10", &kIso10},
    {"iso-ir-157", &kIso10},
    {"iso8859-10", &kIso10},
    {"iso885910", &kIso10},
    {"l6", &kIso10},
    {"latin6", &kIso10},
    {"iso-8859-13", &kIso13},
    {"iso8859-13", &kIso13},
    {"iso885913", &kIso13},
    {"iso-8859-14", &kIso14},
    {"iso8859-14", &kIso14},
    {"iso885914", &kIso14},
    {"csisolatin9", &kIso15},
    {"iso-8859-15", &kIso15},
    {"iso8859-15", &kIso15},
    {"iso885915", &kIso15},
    {"iso_8859-15", &kIso15},
    {"l9", &kIso15},
    {"iso-8859-16", &kIso16},
    {"cskoi8r", &kKoi8r},
    {"koi", &kKoi8r},
    {"koi8", &kKoi8r},
    {"koi8-r", &kKoi8r},
    {"koi8_r", &kKoi8r},
    {"koi8-ru", &kKoi8u},
    {"koi8-u", &kKoi8u},
    {"csmacintosh", &kMac},
    {"mac", &kMac},
    {"macintosh", &kMac},
    {"x-mac-roman", &kMac},
    {"dos-874", &kW874},
    {"iso-8859-11", &kW874},
    {"iso8859-11", &kW874},
    {"iso885911", &kW874},
    {"tis-620", &kW874},
    {"windows-874", &kW874},
    {"cp1250", &kW1250},
    {"windows-1250", &kW1250},
    {"x-cp1250", &kW1250},
    {"cp1251", &kW1251},
    {"windows-1251", &kW1251},
    {"x-cp1251", &kW1251},
    {"ansi_x3.4-1968", &kW1252},
    {"ascii", &kW1252},
    {"cp1252", &kW1252},
    {"cp819", &kW1252},
    {"csisolatin1", &kW1252},
    {"ibm819", &kW1252},
    {"iso-8859-1", &kW1252},
    {"iso-ir-100", &kW1252},
    {"iso8859-1", &kW1252},
    {"iso88591", &kW1252},
    {"iso_8859-1", &kW1252},
    {"iso_8859-1:1987", &kW1252},
    {"l1", &kW1252},
    {"latin1", &kW1252},
    {"us-ascii", &kW1252},
    {"windows-1252", &kW1252},
    {"x-cp1252", &kW1252},
    {"cp1253", &kW1253},
    {"windows-1253", &kW1253},
    {"x-cp1253", &kW1253},
    {"cp1254", &kW1254},
    {"csisolatin5", &kW1254},
    {"iso-8859-9", &kW1254},
    {"iso-ir-148", &kW1254},
    {"iso8859-9", &kW1254},
    {"iso88599", &kW1254},
    {"iso_8859-9", &kW1254},
    {"iso_8859-9:1989", &kW1254},
    {"l5", &kW1254},
    {"latin5", &kW1254},
    {"windows-1254", &kW1254},
    {"x-cp1254", &kW1254},
    {"cp1255", &kW1255},
    {"windows-1255", &kW1255},
    {"x-cp1255", &kW1255},
    {"cp1256", &kW1256},
    {"windows-1256", &kW1256},
    {"x-cp1256", &kW1256},
    {"cp1257", &kW1257},
    {"windows-1257", &kW1257},
    {"x-cp1257", &kW1257},
    {"cp1258", &kW1258},
    {"windows-1258", &kW1258},
    {"x-cp1258", &kW1258},
    {"x-mac-cyrillic", &kMacCyr},
    {"x-mac-ukrainian", &kMacCyr},
    {"chinese", &kGbk},
    {"csgb2312", &kGbk},
    {"csiso58gb231280", &kGbk},
    {"gb2312", &kGbk},
    {"gb_2312", &kGbk},
    {"gb_2312-80", &kGbk},
    {"gbk", &kGbk},
    {"iso-ir-58", &kGbk},
    {"x-gbk", &kGbk},
    {"gb18030", &kGb18030},
    {"big5", &kBig5},
    {"big5-hkscs", &kBig5},
    {"cn-big5", &kBig5},
    {"csbig5", &kBig5},
    {"x-x-big5", &kBig5},
    {"cseucpkdfmtjapanese", &kEucJp},
    {"euc-jp", &kEucJp},
    {"x-euc-jp", &kEucJp},
    {"csiso2022jp", &kIso2022Jp},
    {"iso-2022-jp", &kIso2022Jp},
    {"csshiftjis", &kShiftJis},
    {"ms932", &kShiftJis},
    {"ms_kanji", &kShiftJis},
    {"shift-jis", &kShiftJis},
    {"shift_jis", &kShiftJis},
    {"sjis", &kShiftJis},
    {"windows-31j", &kShiftJis},
    {"x-sjis", &kShiftJis},
    {"cseuckr", &kEucKr},
    {"csksc56011987", &kEucKr},
    {"euc-kr", &kEucKr},
    {"iso-ir-149", &kEucKr},
    {"korean", &kEucKr},
    {"ks_c_5601-1987", &kEucKr},
    {"ks_c_5601-1989", &kEucKr},
    {"ksc5601", &kEucKr},
    {"ksc_5601", &kEucKr},
    {"windows-949", &kEucKr},
    {"csiso2022kr", &kReplacement},
    {"hz-gb-2312", &kReplacement},
    {"iso-2022-cn", &kReplacement},
    {"iso-2022-cn-ext", &kReplacement},
    {"iso-2022-kr", &kReplacement},
    {"replacement", &kReplacement},
    {"unicodefffe", &kUtf16be},
    {"utf-16be", &kUtf16be},
    {"csunicode", &kUtf16le},
    {"iso-10646-ucs-2", &kUtf16le},
    {"ucs-2", &kUtf16le},
    {"unicode", &kUtf16le},
    {"unicodefeff", &kUtf16le},
    {"utf-16", &kUtf16le},
    {"utf-16le", &kUtf16le},
    {"x-user-defined", &kUserDefined},
};

// The five characters the web standards count as ASCII whitespace. The C library's isspace would
// also accept vertical tab and depends on the locale.
bool is_label_space(char c)
{
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

} // namespace

// Returns nullptr for an unknown label, which qb_charset_name and qb_charset_decode pass on to
// their callers. As an example, " Latin1\n" is trimmed to "Latin1", lowered to "latin1" and
// resolved to kW1252.
const Encoding *encoding_for_label(std::string_view label)
{
  // The emptiness test has to come first, since front() on an empty view is undefined; a label
  // made only of whitespace shrinks to nothing here.
  while (!label.empty() && is_label_space(label.front()))
    label.remove_prefix(1);
  // Only the ends are trimmed, so a space inside a label stays and "utf 8" finds no row.
  while (!label.empty() && is_label_space(label.back()))
    label.remove_suffix(1);
  // Measured after trimming, so padding does not count against the limit. The longest label in the
  // table has 19 characters, so the bound of 32 turns away no known label while keeping the copy
  // and the comparisons below short. A longer label added to the table would need a higher bound.
  if (label.empty() || label.size() > 32)
    return nullptr;
  // The view refers to the caller's bytes, which must not be changed, so folding works on a copy.
  // The copy keeps the full length, so a NUL inside the label is compared like any other character
  // and prevents a match.
  std::string lower(label);
  // Folds only A to Z whatever the locale, so a Turkish locale cannot turn the "I" of "ISO-8859-2"
  // into something the table lacks.
  for (char &c : lower)
    c = g_ascii_tolower(c);
  // A linear scan comparing whole labels: "utf-16" does not match the row "utf-16be", and a prefix
  // is never enough.
  for (const Label &entry : kLabels)
    if (entry.label == lower)
      return entry.encoding;
  return nullptr;
}

} // namespace qb::dom
