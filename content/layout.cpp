// Character-driven parser for layout texts; see layout.h.
#include "content/layout.h"

#include <cstdlib>
#include <utility>

#include "frame/log.h"

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "WxH": both numbers when the value splits at 'x' into exactly two parts.
bool split_pair(const std::string& value, int& a, int& b) {
  // "10x20" gives 10 and 20; "10" and "1x2x3" return false and leave a and b as they were. A part
  // without leading digits counts as 0, so "x20" gives 0 and 20.
  size_t x = value.find('x');
  if (x == std::string::npos || value.find('x', x + 1) != std::string::npos) return false;
  a = std::atoi(value.substr(0, x).c_str());
  b = std::atoi(value.substr(x + 1).c_str());
  return true;
}

// Known attributes fill fields of the node, and each one, known or not, is also listed as text.
// Names must match exactly in upper case. A repeated, well-formed SIZE overwrites the fields,
// while layout_get_attr() returns the first one listed.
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

// Elements from the root down to the node, the root counting as 1.
int depth_of(const tLAYOUT_NODE* node) {
  int depth = 0;
  for (; node; node = node->parent) ++depth;
  return depth;
}

// State machine fed one character at a time. `current` is the element being filled, `parent` the
// one the next new element is attached to; commas and closing brackets decide how far the two
// drift apart. Input that stops early leaves the tree built so far in `root`.
struct Parser {
  int flags = 0;
  bool too_deep = false;
  std::unique_ptr<tLAYOUT_NODE> root;
  tLAYOUT_NODE* current = nullptr;
  tLAYOUT_NODE* parent = nullptr;
  int state = LP_BETWEEN;
  bool quote = false;
  bool escape = false;
  std::string attr_name, attr_value;
  bool done = false;

  void new_node() {
    // The depth tested is that of the future parent, so a parent at level 64 is refused a child.
    // `parent` is null after quoted text in the root or after a bare name directly below it was
    // closed; the new element then goes under the root.
    if (root && depth_of(parent ? parent : root.get()) >= LAYOUT_MAX_DEPTH) {
      too_deep = true;
      done = true;
      return;
    }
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
    // The element being closed is current->parent, so the next sibling belongs one level above
    // that. At the root there is nothing left to close, and parsing ends.
    if (current->parent) {
      parent = current->parent->parent;
      state = LP_BETWEEN;
    } else {
      done = true;
    }
  }

  // Returns true when the character must be read again in the new state.
  bool step(char c) {
    // Blanks outside quotes vanish in every state, so "SIZE = 10x 20" reads as "SIZE=10x20".
    if (!quote && is_space(c)) return false;
    switch (state) {
      case LP_BETWEEN:
        if (is_alnum(c)) {
          // The character that starts an element is also the first of its name, so it is read
          // again in LP_NAME, unless new_node() refused the element.
          new_node();
          state = LP_NAME;
          return !done;
        }
        if (c == ')') {
          // The last child has already ended here, so ')' closes `parent`, not `current`. When
          // `parent` is the root, the parse is done and later text is ignored.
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
        // Quotes stay in the value and shield ',' and ']' inside them, so "A, 10" remains one
        // value.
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
    // Only n, r and t add a character to the text. The quote state is not touched, so an escaped
    // '"' does not end the text.
    if (escape) {
      if (c == 'n') current->text += '\n';
      else if (c == 'r') current->text += '\r';
      else if (c == 't') current->text += '\t';
      escape = false;
      return false;
    }
    if (c == '"') {
      // A quote marks the content as text, so an element that follows is placed beside this one,
      // not inside it. Quoted parts are appended to one text: ("a" "b") gives "ab".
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
    // An unquoted character may begin a child element, so LP_BETWEEN has to read it again; right
    // after '(' `parent` is the element whose content this is.
    state = LP_BETWEEN;
    return true;
  }
};

}  // namespace

tLAYOUT_NODE::~tLAYOUT_NODE() {
  // Descendants are moved onto one flat list and released childless, one at a time.
  std::vector<std::unique_ptr<tLAYOUT_NODE>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<tLAYOUT_NODE> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children) pending.push_back(std::move(child));
    node->children.clear();
  }
}

std::unique_ptr<tLAYOUT_NODE> layout_parse(const std::string& text, std::string* error) {
  return layout_parse_ex(text, 0, error);
}

std::unique_ptr<tLAYOUT_NODE> layout_parse_ex(const std::string& text, int flags, std::string* error) {
  Parser p;
  p.flags = flags;
  size_t i = 0;
  for (; i < text.size() && !p.done; ++i) {
    // A character handed on to a new state is read again there; each hand-over moves towards
    // LP_NAME, which never hands on, so this ends.
    while (p.step(text[i]) && !p.done) {
    }
  }
  if (p.too_deep) {
    // The for loop has counted on once after the refused character, hence i - 1, a zero-based
    // offset.
    if (error) {
      *error = text_format("the layout nests elements deeper than %d levels (at byte %zu)", LAYOUT_MAX_DEPTH, i - 1);
    }
    return nullptr;
  }
  return std::move(p.root);
}

void layout_walk(const tLAYOUT_NODE* node, const std::function<tLAYOUT_WALK(const tLAYOUT_NODE&)>& visit) {
  if (!node) return;
  // A stack of (node, its next child) instead of recursion.
  std::vector<std::pair<const tLAYOUT_NODE*, size_t>> stack{{node, 0}};
  while (!stack.empty()) {
    const tLAYOUT_NODE* at = stack.back().first;
    // The index is advanced before the push below, because emplace_back may move the stack's
    // storage.
    size_t next = stack.back().second++;
    if (next == at->children.size()) {
      stack.pop_back();
      continue;
    }
    const tLAYOUT_NODE* child = at->children[next].get();
    const tLAYOUT_WALK go = visit(*child);
    if (go == tLAYOUT_WALK::stop) return;
    if (go == tLAYOUT_WALK::next) stack.emplace_back(child, 0);
  }
}

// The node itself is not compared, since layout_walk() starts with its children. A null node gives
// null.
tLAYOUT_NODE* layout_find(const tLAYOUT_NODE* node, const std::string& name, int recursive) {
  const tLAYOUT_NODE* found = nullptr;
  layout_walk(node, [&](const tLAYOUT_NODE& child) {
    if (child.name == name) {
      found = &child;
      return tLAYOUT_WALK::stop;
    }
    return recursive ? tLAYOUT_WALK::next : tLAYOUT_WALK::skip_children;
  });
  return const_cast<tLAYOUT_NODE*>(found);
}

const std::string* layout_get_attr(const tLAYOUT_NODE* node, const std::string& name) {
  if (!node) return nullptr;
  for (size_t i = 0; i < node->attr_names.size(); ++i) {
    if (node->attr_names[i] == name) return &node->attr_values[i];
  }
  return nullptr;
}

// 0 stands for a missing attribute as well as for a value that does not start with a number, a
// quoted one included.
int layout_get_attr_int(const tLAYOUT_NODE* node, const std::string& name) {
  const std::string* value = layout_get_attr(node, name);
  return value ? std::atoi(value->c_str()) : 0;
}

void layout_dump(const tLAYOUT_NODE* node, int depth) {
  if (!node) return;
  static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  // The lower limit matters too: printf formats take a negative precision as none given, which
  // would print all the tabs.
  auto indent = [](int d) { return d < 0 ? 0 : (d > 16 ? 16 : d); };
  auto open = [&](const tLAYOUT_NODE* n, int d) {
    log_linef("%.*s %s=%s[SIZE=%dx%d, WORDWRAP=%s](", indent(d), tabs, n->name.c_str(), n->type.c_str(), n->size_w,
              n->size_h, (n->flags & LAYOUT_WORDWRAP) ? "YES" : "NO");
    if (!n->text.empty()) log_linef("\"%s\"", n->text.c_str());
  };
  // Each stack entry is a node already opened and the index of its next child to dump.
  std::vector<std::pair<const tLAYOUT_NODE*, size_t>> stack{{node, 0}};
  open(node, depth);
  while (!stack.empty()) {
    const tLAYOUT_NODE* at = stack.back().first;
    size_t next = stack.back().second++;
    // The stack size gives the level of `at`: with depth 2 and two entries, d is 3 and its
    // children open at 4.
    int d = depth + static_cast<int>(stack.size()) - 1;
    if (next == at->children.size()) {
      log_linef("%.*s )", indent(d), tabs);
      stack.pop_back();
      continue;
    }
    const tLAYOUT_NODE* child = at->children[next].get();
    open(child, d + 1);
    stack.emplace_back(child, 0);
  }
}
