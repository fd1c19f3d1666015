// Templated-note text; see tmpl_note.h.
#include "content/tmpl_note.h"

#include "content/dlc_file.h"
#include "content/ini.h"
#include "store/base.h"

namespace {

// Takes both letter cases, though tmpl_repr writes lower case only. The -1 lets tmpl_unrepr tell a
// malformed \x escape from a real digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string tmpl_repr(const std::string& value) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  // The loop variable must be unsigned: as a signed char, a byte from 0x80 up would be negative
  // and index hex[] out of range. Byte 0xE9 gives hex[14] and hex[9], so \xe9.
  for (unsigned char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          out += static_cast<char>(c);
        } else {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        }
    }
  }
  out += '"';
  return out;
}

std::string tmpl_unrepr(const std::string& value) {
  // The size test also turns away a lone quote, whose front and back are the same character.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string out;
  const size_t end = value.size() - 1;
  for (size_t i = 1; i < end; ++i) {
    char c = value[i];
    // A backslash right before the closing quote has nothing to escape and is kept as it stands.
    if (c != '\\' || i + 1 >= end) {
      out += c;
      continue;
    }
    char e = value[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'x': {
        // Both reads stop short of end, so the closing quote is never taken for a digit.
        int hi = i + 1 < end ? hex_value(value[i + 1]) : -1;
        int lo = i + 2 < end ? hex_value(value[i + 2]) : -1;
        // Here i still points at the x, so the loop copies whatever follows as plain text.
        if (hi < 0 || lo < 0) {
          out += "\\x";
          break;
        }
        // For \xe9 this is 14 * 16 + 9 = 233. Skipping the two digits leaves i on the last one,
        // and the loop's own step moves past it.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: out += e; break;  // \\ and \" and anything else stand for the character itself
    }
  }
  return out;
}

// The values go in unquoted; tmpl_unrepr hands them back unchanged unless they begin and end with
// a quote.
std::string tmpl_note_short(const std::string& dlc, const std::string& file) {
  return "[note]\ndlc=" + dlc + "\ntmpl=" + file + "\n";
}

std::string tmpl_note_full(const std::string& dlc, const std::string& file, const tTEMPLATE& tmpl,
                           const std::function<std::string(const std::string& field_key)>& value_of, tBASE* rec) {
  std::string text = "[note]\ndlc=" + tmpl_repr(dlc) + "\ntmpl=" + tmpl_repr(file) + "\n";
  if (tmpl.id) text += "uniq=" + tmpl_repr(*tmpl.id) + "\n";
  text += "\n\n[data]\n";
  // Without a template id the prefix is a lone dot, so a field key "x" becomes ".x".
  const std::string prefix = tmpl.id.value_or(std::string()) + ".";
  for (const std::string& key : tmpl.field_keys) {
    if (!key.empty() && key[0] >= '0' && key[0] <= '9') continue;
    std::string value = value_of(key);
    std::string data_key = prefix + key;
    text += data_key + "=" + tmpl_repr(value) + "\n";
    // The record gets the raw value while the text gets the quoted one. Only the first matching
    // key is updated, and a key the record lacks is not added.
    if (!rec) continue;
    for (size_t i = 0; i < rec->data_keys.size() && i < rec->data_values.size(); ++i) {
      if (rec->data_keys[i] == data_key) {
        rec->data_values[i] = value;
        break;
      }
    }
  }
  return text + "\n";
}

int tmpl_note_parse(tBASE* rec) {
  int32_t section = 0;
  return ini_parse(rec->body, [&](const tINI_NODE& node) {
    if (node.type == INI_SECTION) {
      section = ini_code(node.name);
      if (section == ini_code_of("note")) {
        // Clearing here keeps a second parse of the same record from appending its pairs to the
        // old ones.
        rec->data_keys.clear();
        rec->data_values.clear();
      }
      return 0;
    }
    if (section == ini_code_of("data")) {
      // Name and value are pushed together, so one index serves both lists; tmpl_note_full relies
      // on that pairing.
      rec->data_keys.push_back(node.name);
      rec->data_values.push_back(tmpl_unrepr(node.value));
    } else if (section == ini_code_of("note")) {
      if (node.name == "dlc") rec->tmpl_dlc = tmpl_unrepr(node.value);
      else if (ini_code(node.name) == ini_code_of("tmpl")) rec->tmpl_name = tmpl_unrepr(node.value);
    }
    return 0;
  });
}
