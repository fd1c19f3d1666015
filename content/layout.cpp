// Character-driven parser for layout texts; see layout.h.
#include "content/layout.h"

#include <cstdlib>

#include "frame/log.h"

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "WxH": both numbers when the value splits at 'x' into exactly two parts.
bool split_pair(const std::string& value, int& a, int& b) {
  size_t x = value.find('x');
  if (x == std::string::npos || value.find('x', x + 1) != std::string::npos) return false;
  a = std::atoi(value.substr(0, x).c_str());
  b = std::atoi(value.substr(x + 1).c_str());
  return true;
}

void apply_attr(tLAYOUT_NODE* node, const std::string& name, const std::string& value) {
  if (name == "SIZE") split_pair(value, node->size_w, node->size_h);
  else if (name == "MINSIZE") split_pair(value, node->minsize_w, node->minsize_h);
  else if (name == "MAXSIZE") split_pair(value, node->maxsize_w, node->maxsize_h);
  else if (name == "MARGIN") split_pair(value, node->margin_x, node->margin_y);
  else if (name == "FONT") node->font = value;
  else if (name == "WORDWRAP" && value == "YES") node->flags |= LAYOUT_WORDWRAP;
  else if (name == "GAP") node->gap = std::atoi(value.c_str());
  node->attr_names.push_back(name);
  node->attr_values.push_back(value);
}

struct Parser {
  int flags = 0;
  std::unique_ptr<tLAYOUT_NODE> root;
  tLAYOUT_NODE* current = nullptr;
  tLAYOUT_NODE* parent = nullptr;
  int state = LP_BETWEEN;
  bool quote = false;
  bool escape = false;
  std::string attr_name, attr_value;
  bool done = false;

  void new_node() {
    auto node = std::make_unique<tLAYOUT_NODE>();
    tLAYOUT_NODE* raw = node.get();
    if (!root) {
      root = std::move(node);
      parent = raw;
    } else {
      if (!parent) parent = root.get();
      raw->parent = parent;
      parent->children.push_back(std::move(node));
    }
    current = raw;
  }

  // ')' read while in a name or type: closes the content of the enclosing element.
  void close_from_name() {
    if (current->parent) {
      parent = current->parent->parent;
      state = LP_BETWEEN;
    } else {
      done = true;
    }
  }

  // Returns true when the character must be read again in the new state.
  bool step(char c) {
    if (!quote && is_space(c)) return false;
    switch (state) {
      case LP_BETWEEN:
        if (is_alnum(c)) {
          new_node();
          state = LP_NAME;
          return true;
        }
        if (c == ')') {
          if (current && parent && parent->parent) parent = parent->parent;
          else done = true;
        }
        return false;
      case LP_NAME:
        if (is_alnum(c) || c == '_') current->name += c;
        else if (c == '=') state = LP_TYPE;
        else if (c == ',') state = LP_BETWEEN;
        else if (c == ')') close_from_name();
        return false;
      case LP_TYPE:
        if (is_alnum(c)) current->type += c;
        else if (c == '[') { attr_name.clear(); state = LP_ATTR_NAME; }
        else if (c == ',') state = LP_BETWEEN;
        else if (c == ')') close_from_name();
        return false;
      case LP_ATTR_NAME:
        if (is_alnum(c) || c == ':' || c == '_') attr_name += c;
        else if (c == '=') { attr_value.clear(); state = LP_ATTR_VALUE; }
        else if (c == '(') { state = LP_CONTENT; parent = current; }
        return false;
      case LP_ATTR_VALUE:
        if (c == '"') quote = !quote;
        if (!quote && (c == ',' || c == ']')) {
          apply_attr(current, attr_name, attr_value);
          attr_name.clear();
          attr_value.clear();
          state = LP_ATTR_NAME;
        } else {
          attr_value += c;
        }
        return false;
      case LP_CONTENT:
        return step_content(c);
    }
    return false;
  }

  bool step_content(char c) {
    if (escape) {
      if (c == 'n') current->text += '\n';
      else if (c == 'r') current->text += '\r';
      else if (c == 't') current->text += '\t';
      escape = false;
      return false;
    }
    if (c == '"') {
      quote = !quote;
      parent = current->parent;
      return false;
    }
    if (c == '\\' && quote && !(flags & LAYOUT_PARSE_RAW)) {
      escape = true;
      return false;
    }
    if (c == ')' && !quote) {
      state = LP_BETWEEN;
      if (current->parent) parent = current->parent;
      return false;
    }
    if (quote) {
      current->text += c;
      return false;
    }
    state = LP_BETWEEN;
    return true;
  }
};

}  // namespace

std::unique_ptr<tLAYOUT_NODE> layout_parse(const std::string& text) { return layout_parse_ex(text, 0); }

std::unique_ptr<tLAYOUT_NODE> layout_parse_ex(const std::string& text, int flags) {
  Parser p;
  p.flags = flags;
  for (size_t i = 0; i < text.size() && !p.done; ++i) {
    // A character handed on to a new state is read again there; each hand-over moves towards
    // LP_NAME, which never hands on, so this ends.
    while (p.step(text[i]) && !p.done) {
    }
  }
  return std::move(p.root);
}

tLAYOUT_NODE* layout_find(const tLAYOUT_NODE* node, const std::string& name, int recursive) {
  if (!node) return nullptr;
  for (const auto& child : node->children) {
    if (child->name == name) return child.get();
    if (recursive) {
      if (tLAYOUT_NODE* found = layout_find(child.get(), name, 1)) return found;
    }
  }
  return nullptr;
}

const std::string* layout_get_attr(const tLAYOUT_NODE* node, const std::string& name) {
  if (!node) return nullptr;
  for (size_t i = 0; i < node->attr_names.size(); ++i) {
    if (node->attr_names[i] == name) return &node->attr_values[i];
  }
  return nullptr;
}

int layout_get_attr_int(const tLAYOUT_NODE* node, const std::string& name) {
  const std::string* value = layout_get_attr(node, name);
  return value ? std::atoi(value->c_str()) : 0;
}

void layout_dump(const tLAYOUT_NODE* node, int depth) {
  if (!node) return;
  static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  int n = depth < 0 ? 0 : (depth > 16 ? 16 : depth);
  log_linef("%.*s %s=%s[SIZE=%dx%d, WORDWRAP=%s](", n, tabs, node->name.c_str(), node->type.c_str(), node->size_w,
            node->size_h, (node->flags & LAYOUT_WORDWRAP) ? "YES" : "NO");
  if (!node->text.empty()) log_linef("\"%s\"", node->text.c_str());
  for (const auto& child : node->children) layout_dump(child.get(), depth + 1);
  log_linef("%.*s )", n, tabs);
}
