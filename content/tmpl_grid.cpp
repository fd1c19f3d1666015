// Template file writer and reader over the editor's grid lines.
#include "content/tmpl_grid.h"

#include <QUuid>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "frame/date.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"

namespace {

// These font strings are both written and matched: tmpl_grid_text puts them in a label's FONT
// attribute, and load_row recognises a style only when the node's font equals one of them, quotes
// included. Changing a string here makes templates saved with the old one load without their
// style.
const char* const HEADING_FONT = "Times, Bold 12";
const char* const SUBHEADING_FONT = "Times, Bold 10";
const char* const CENTERED = "ACENTER:ACENTER";

// An empty text is still an error: it stops the save without a message box. matrix_line returns it
// when the user declines the data loss question.
struct Error {
  std::string text;
};

// Accepts 1 to 64 characters. "null" is refused because win_template_load_rows skips nodes of that
// name, and a leading digit because load_row takes such a name for a generated one and leaves the
// ID blank.
bool valid_id(const std::string& id) {
  if (id.empty() || id.size() > 64 || id == "null") return false;
  if (!(std::isalpha(static_cast<unsigned char>(id[0])) || id[0] == '_')) return false;
  for (unsigned char c : id) {
    if (!(std::isalnum(c) || c == '_')) return false;
  }
  return true;
}

// Texts go into the layout between double quotes, where '"' and '\' cannot be written.
bool valid_text(const std::string& text) {
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, do not turn
  // negative and fail the control character test.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c < 0x20) return false;
  }
  return true;
}

// Each field is written with a separator after it, so the last one before a closing bracket has to
// lose its ",\n" again.
void strip_trailing(std::string& text) {
  while (!text.empty() && (text.back() == ',' || text.back() == ' ' || text.back() == '\n')) text.pop_back();
}

// Appends closing text after the last field; a comment line must not swallow it.
void close_with(std::string& text, const char* closing) {
  // With the text ending in "; note\n", the strip leaves "; note" as the last line. Since that
  // line starts with ';', a line feed goes in first, or the brackets would become part of the
  // comment.
  strip_trailing(text);
  size_t line_start = text.rfind('\n');
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  if (line_start < text.size() && text[line_start] == ';') text += '\n';
  text += closing;
}

// The first 16 characters of a UUID without braces are 8 digits, '-', 4 digits, '-', 2 digits. The
// two hyphens become 'f', which gives an ID of 16 hex digits.
std::string new_template_id() {
  std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString().substr(0, 16);
  for (char& c : uuid) {
    if (c == '-') c = 'f';
  }
  return uuid;
}

// Empty parts are kept: an empty text gives one empty part, and "a;" gives "a" and an empty part.
// matrix_line relies on this when it counts the values of a column.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// Null for a grid with no package key or file name. Callers then treat the template as new: it
// gets a fresh ID and there is no earlier column count to compare with.
const tTEMPLATE* saved_template(const tTEMPLATE_GRID& grid) {
  if (grid.package_key.empty() || !grid.file) return nullptr;
  return dlc_load_template(grid.package_key, *grid.file);
}

// The lines of a matrix: the number the user gave, else what its height holds (at least one);
// none for a text that is no number within 1..TMPL_MAX_MATRIX_ROWS.
std::optional<int> matrix_rows(const std::string& rows, int height) {
  // The named matrix heights 150, 350 and 910 give 4, 12 and 35 lines. A height below 74 would
  // give 0 or less, so it is raised to 1.
  if (rows.empty()) return std::max(1, (height - 50) / 24);
  char* end = nullptr;
  const long value = std::strtol(rows.c_str(), &end, 10);
  // The test on end refuses "12x" as well as "abc", where strtol stops at the first character. A
  // number too large for long comes back as the largest long and fails the upper limit, so the
  // narrowing below cannot overflow.
  if (*end != '\0' || value < 1 || value > TMPL_MAX_MATRIX_ROWS) return std::nullopt;
  return static_cast<int>(value);
}

// The matrix field line, or an error.
std::optional<Error> matrix_line(const tTEMPLATE_GRID& grid, int line, const tTEMPLATE_ROW& row, int w, int h,
                                 std::string& out) {
  std::vector<std::string> columns = split(row.text, ';');
  // "Item,100;Qty,50;" splits into three parts, the last one empty, and counts as two columns.
  // Just one such part is dropped; an empty column elsewhere fails the two-value check below.
  if (!columns.empty() && columns.back().empty()) columns.pop_back();
  if (row.text.empty() || columns.empty()) {
    return Error{text_format("Matrix on row %i (\"%s\") has an invalid config value:\n\nmatrix must have at least one "
                             "column defined.",
                             line, row.id.c_str())};
  }
  if (columns.size() > static_cast<size_t>(LAYOUT_MAX_MATRIX_COLUMNS)) {
    return Error{text_format("Matrix on row %i (\"%s\") has more than %i columns.", line, row.id.c_str(),
                             LAYOUT_MAX_MATRIX_COLUMNS)};
  }
  const tTEMPLATE* saved = saved_template(grid);
  const tLAYOUT_NODE* node = saved && saved->tree ? layout_find(saved->tree.get(), row.id, 1) : nullptr;
  // A new template, or a matrix ID the saved one does not have, counts as 0 saved columns, so the
  // question below is skipped. With 5 saved and 3 in the grid the user is asked.
  int saved_cols = node ? layout_get_attr_int(node, "NUMCOL") : 0;
  int count = static_cast<int>(columns.size());
  if (saved_cols > count &&
      !sys_confirm("Template Validation Warning",
                   text_format("Matrix field on row %i (\"%s\") has an fewer columns (%i) than the saved version has "
                               "(%i).\n\nThis may result in data loss in any notes that use this template.\n\nContinue?",
                               line, row.id.c_str(), count, saved_cols))) {
    // The user has already answered a question, so the error carries no text and tmpl_grid_text
    // shows no second message.
    return Error{};
  }
  std::optional<int> numlin = matrix_rows(row.rows, h);
  if (!numlin) {
    return Error{text_format("Matrix field on row %i (\"%s\") has an invalid number of rows (\"%s\"): give a number from "
                             "1 to %i, or leave it empty for the size's default.",
                             line, row.id.c_str(), row.rows.c_str(), TMPL_MAX_MATRIX_ROWS)};
  }
  // A matrix gets MINSIZE and MAXSIZE in place of SIZE; size_name reads the minimum back to find
  // the size name. A medium matrix is written with MINSIZE=700x350 and MAXSIZE=750x550.
  std::string text = text_format("$%s = %s[MARKMODE=CELL, MARKMULTIPLE=YES, MINSIZE=%ix%i, MAXSIZE=%ix%i, NUMLIN=%i, ",
                                 row.id.c_str(), row.type.c_str(), w, h, w + 50, h + 200, *numlin);
  text += text_format("NUMCOL=%i, ", count);
  for (int c = 1; c <= count; ++c) {
    std::vector<std::string> parts = split(columns[static_cast<size_t>(c - 1)], ',');
    // A comma inside a title makes three parts and is refused, because the comma is what separates
    // title from width.
    if (parts.size() != 2 || !valid_text(parts[0])) {
      return Error{text_format("Matrix field on row %i (\"%s\") has an invalid config value:\n\ncolumn %i does not have "
                               "two values separatred by a comma.",
                               line, row.id.c_str(), c)};
    }
    // Columns are numbered from 1 in the attribute names, and load_row looks them up the same way:
    // "Item,100" as the first column gives 0:1="Item", WIDTH1=100, ALIGNMENT1=ALEFT.
    text += text_format("0:%i=\"%s\", WIDTH%i=%s, ALIGNMENT%i=ALEFT, ", c, parts[0].c_str(), c, parts[1].c_str(), c);
  }
  strip_trailing(text);
  // The line is built apart and added only here, so a matrix that fails a check leaves nothing
  // half written in the output.
  out += text + "](),\n";
  return std::nullopt;
}

// One grid line into the text; an error stops the fields.
std::optional<Error> field_line(const tTEMPLATE_GRID& grid, int line, tTEMPLATE_ROW row, int w, int h,
                                const std::string& extra, int* counter, std::string& out) {
  // An empty ID passes this check, since a label may go without one; the other field types refuse
  // it in their own branches.
  if (!row.id.empty() && !valid_id(row.id)) {
    return Error{text_format("Row %i has an ID (\"%s\") that cannot be used. An ID begins with a letter or '_' and "
                             "holds only letters, digits and '_'.",
                             line, row.id.c_str())};
  }
  // Without a size a field would be written 0 wide or 0 high and read back as a custom size.
  const bool sized = row.type == "text" || row.type == "multiline" || row.type == "matrixex" || row.type == "label";
  if (sized && row.size.empty()) {
    return Error{text_format("The %s field on row %i has no size. Choose large, medium, small or custom.",
                             row.type.c_str(), line)};
  }
  if (row.type == "text" || row.type == "multiline") {
    if (row.id.empty()) {
      return Error{text_format("%s field on row %i does not have an ID. All fields must have an ID.",
                               row.type == "text" ? "Text" : "Multiline", line)};
    }
    out += text_format("%s = %s[SIZE=%ix%i](null),\n", row.id.c_str(), row.type.c_str(), w, h);
  } else if (row.type == "matrixex") {
    if (row.id.empty()) {
      return Error{text_format("Matrix field on row %i does not have an ID. All fields must have an ID.", line)};
    }
    return matrix_line(grid, line, row, w, h, out);
  } else if (row.type == "label") {
    if (!valid_text(row.text)) {
      return Error{text_format("Label on row %i has a text with a double quote, a backslash or a line break, which a "
                               "template cannot hold.",
                               line)};
    }
    if (row.id.empty()) {
      *counter += 10;
      // Labels without an ID are named 10, 20 and so on from the counter that also numbers the row
      // boxes, so the two cannot clash. User IDs cannot start with a digit, and boxes 1 to 3 lie
      // below the first value. The row is a copy, so the number does not appear in the grid.
      row.id = std::to_string(*counter);
    }
    if (row.text.empty()) row.text = " ";
    out += text_format("%s = %s[SIZE=%ix%i, WORDWRAP=YES%s](\"%s\"),\n", row.id.c_str(), row.type.c_str(), w, h,
                       extra.c_str(), row.text.c_str());
  }
  return std::nullopt;
}

}  // namespace

namespace {

// A custom dimension: the number the text starts with, held within 0..TMPL_MAX_FIELD_SIZE so that
// sizes and the sums made of them cannot overflow.
int field_dimension(const std::string& text) {
  // Text without a leading number gives 0, "-5" gives 0, "12px" gives 12 and "20000" gives 10000.
  // The clamp works on the long, before the narrowing to int, so a huge number cannot wrap round.
  long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp(value, 0L, static_cast<long>(TMPL_MAX_FIELD_SIZE)));
}

}  // namespace

// A size with a colon is taken as custom whatever stands before the colon, and the type is then
// ignored. Other sizes are looked up by type and name; a type that is not in the table gets 0 by
// 0.
void tmpl_field_size(const std::string& type, const std::string& size, int* width, int* height) {
  size_t colon = size.find(':');
  if (colon != std::string::npos) {
    std::string dims = size.substr(colon + 1);
    // "custom:300,80" gives 300 by 80. Without a comma, as in "custom:300", the whole rest is the
    // width and the height is 0.
    size_t comma = dims.find(',');
    *width = field_dimension(dims.substr(0, comma));
    *height = comma == std::string::npos ? 0 : field_dimension(dims.substr(comma + 1));
    return;
  }
  struct Entry {
    const char* type;
    int sw, sh, mw, mh, lw, lh;
  };
  // size_name holds the same numbers for the way back from a file to a size name. A change here
  // needs the same change there, or saved fields reload as custom.
  static const Entry table[] = {
      {"text", 40, 12, 165, 12, 400, 12},
      {"multiline", 450, 50, 450, 100, 450, 400},
      {"matrixex", 700, 150, 700, 350, 700, 910},
      {"label", 25, 12, 60, 12, 450, 12},
  };
  *width = 0;
  *height = 0;
  for (const Entry& e : table) {
    if (type != e.type) continue;
    // A name other than the three falls through to a partial size: text and label get width 0 and
    // height 12, multiline and matrixex get their small width and height 0.
    if (size == "small") *width = e.sw, *height = e.sh;
    else if (size == "medium") *width = e.mw, *height = e.mh;
    else if (size == "large") *width = e.lw, *height = e.lh;
    else if (type == "text" || type == "label") *height = 12;
    else *width = e.sw;
  }
}

// Fields go into horizontal boxes inside one vertical box inside a scroll box. Each field adds its
// width to a running sum, and a new horizontal box starts once the sum passes 400. The first
// invalid row ends the work, and no text is returned.
std::optional<std::string> tmpl_grid_text(const tTEMPLATE_GRID& grid) {
  std::string text = "[info]\n";
  const tTEMPLATE* saved = saved_template(grid);
  // A template that is already saved keeps its ID when it is written again; a new one is made only
  // when no saved template is found.
  std::string id = saved ? saved->id.value_or(std::string()) : new_template_id();
  text += "id = " + id + "\n";
  text += text_format("version = %i\n", static_cast<int32_t>(date_clock()));
  text += "\n[tmpl]\n; Lines 1-9 are reserved and will always be overwritten by the editor\n";
  // These three brackets stay open while the fields are written and are closed at the very end.
  // The third box is the first row of fields.
  text += "1 = scrollbox[size=100x100](\n2 = vbox[MARGIN=5x5, MINSIZE=100x100](\n3 = hbox[GAP=5](\n";
  int counter = 0, running = 0, line = 0;
  std::set<std::string> ids;
  if (grid.rows.size() > static_cast<size_t>(TMPL_MAX_ROWS)) {
    sys_message("Template Validation Error", text_format("A template holds at most %i rows.", TMPL_MAX_ROWS));
    return std::nullopt;
  }
  for (const tTEMPLATE_ROW& row : grid.rows) {
    ++line;
    log_linef(" ** template row\t%-15s\t%-10s\t%s\t%s\t%s", row.id.c_str(), row.type.c_str(), row.style.c_str(),
              row.size.c_str(), row.text.c_str());
    std::string font, align;
    if (row.style == "heading") font = HEADING_FONT, align = CENTERED;
    else if (row.style == "subheading") font = SUBHEADING_FONT, align = CENTERED;
    // This comes after the styles on purpose: a medium label with a heading style keeps its
    // heading font but is aligned right instead of centred.
    if (row.type == "label" && row.size == "medium") align = "ARIGHT";
    int w = 0, h = 0;
    tmpl_field_size(row.type, row.size, &w, &h);
    log_linef("    size=%i, %i", w, h);
    // Each part starts with a comma because field_line inserts the result straight after
    // WORDWRAP=YES. Only labels use it; the other types ignore the style.
    std::string extra;
    if (!font.empty()) extra += ", FONT=\"" + font + "\"";
    if (!align.empty()) extra += ", ALIGNMENT=" + align;

    std::optional<Error> error;
    // This test comes before the duplicate check and field_line, so spacing and comment rows add
    // no width and need no ID or size.
    if (row.id.empty() && row.type.empty() && row.style.empty() && row.size.empty()) {
      // A blank line is only spacing in the grid; a text-only line is a comment.
      if (row.text.empty()) continue;
      if (!valid_text(row.text)) error = Error{text_format("The comment on row %i holds a line break.", line)};
      else text += "; " + row.text + "\n";
    } else if (!row.id.empty() && !ids.insert(row.id).second) {
      error = Error{text_format("Row %i has an ID (\"%s\") that has already been used in the template. Each field "
                                "must have a unique ID.",
                                line, row.id.c_str())};
    } else {
      // The width counts before the row is validated, which does no harm because an error abandons
      // the whole text.
      running += w;
      error = field_line(grid, line, row, w, h, extra, &counter, text);
    }
    if (error) {
      if (!error->text.empty()) sys_message("Template Validation Error", error->text);
      log_linef(" !! template not saved; text so far:\n%s", text.c_str());
      return std::nullopt;
    }
    // The field that passes the limit stays in its box, and the next one starts a new box. A
    // medium label (60) and a medium text (165) make 225 and leave the box open; a second such
    // pair makes 450 and closes it. A large text alone makes exactly 400, so another field still
    // joins it.
    if (running > 400) {
      close_with(text, "),\n\n");
      counter += 10;
      text += text_format("%i = hbox[GAP=5](\n", counter);
      running = 0;
    }
  }
  strip_trailing(text);
  // A row box opened after the last field stays empty: drop it, the one before is closed.
  std::string empty_box = text_format("%i = hbox[GAP=5](", counter);
  bool box_open = true;
  // A counter of 0 means that box 3 is the only row box. It is kept even when empty, so a grid
  // without fields still gets its three closing brackets.
  if (counter > 0 && text.size() >= empty_box.size() &&
      text.compare(text.size() - empty_box.size(), empty_box.size(), empty_box) == 0) {
    text.resize(text.size() - empty_box.size());
    box_open = false;
  }
  // With the empty box dropped, only the vertical box and the scroll box are still open, hence two
  // brackets instead of three.
  close_with(text, box_open ? ")))" : "))");
  text += "\n";
  return text;
}

// The text is built and validated before anything is stored, so a failed check leaves the saved
// template and the grid as they were. The target is the "user" package whatever package_key says,
// and package_key is not changed here.
int win_template_write(tTEMPLATE_GRID* grid, const std::optional<std::string>& prev_file,
                       const std::optional<std::string>& prev_title) {
  if (!grid->file || !grid->title) {
    log_line(" !! template has no file name or title; not saved");
    return 0;
  }
  std::optional<std::string> text = tmpl_grid_text(*grid);
  if (!text) return 0;
  tTEMPLATE* saved = dlc_save_template("user", grid->file, grid->title, prev_file, prev_title, text);
  log_line(*text);
  if (!saved) {
    sys_message("Template Save Error",
                text_format("The template '%s' could not be saved into the 'user' DLC package.", grid->file->c_str()));
    return 0;
  }
  // Done only after a successful save, so that original_value stays the last stored ID. Rows
  // without an ID keep the value they had.
  for (tTEMPLATE_ROW& row : grid->rows) {
    if (!row.id.empty()) row.original_value = row.id;
  }
  // Cleared before the callback, so that code run by reload finds the grid without unsaved
  // changes.
  grid->modified = 0;
  if (grid->reload) grid->reload();
  else dlc_rescan();
  return 1;
}

namespace {

// The reverse of tmpl_field_size. A node with no positive size or maximum size gives an empty
// name; dimensions that match no named size give "custom:W,H".
std::string size_name(const tLAYOUT_NODE& n) {
  if (n.size_w <= 0 && n.size_h <= 0 && n.maxsize_w <= 0 && n.maxsize_h <= 0) return std::string();
  const std::string& t = n.type;
  int w = n.size_w, h = n.size_h;
  std::string custom = text_format("custom:%i,%i", w, h);
  if (t == "matrixex") {
    // The writer gives a matrix no SIZE, so the name comes from the minimum height, and a custom
    // size is built from the minimum dimensions.
    if (n.minsize_h == 910) return "large";
    if (n.minsize_h == 350) return "medium";
    if (n.minsize_h == 150) return "small";
    return text_format("custom:%i,%i", n.minsize_w, n.minsize_h);
  }
  if (t == "text" || t == "label") {
    // A text of 165 by 12 is medium, while 165 by 20 becomes "custom:165,20" because the named
    // sizes of both types are 12 high.
    int large = t == "text" ? 400 : 450, medium = t == "text" ? 165 : 60, small = t == "text" ? 40 : 25;
    if (h == 12 && w == large) return "large";
    if (h == 12 && w == medium) return "medium";
    if (h != 12) return custom;
    return w == small ? "small" : custom;
  }
  if (t == "multiline") {
    if (w == 450 && h == 400) return "large";
    if (w == 450 && h == 100) return "medium";
    if (w != 450) return custom;
    return h == 50 ? "small" : custom;
  }
  return custom;
}

std::string unquote(const std::string& value) {
  // The length test keeps a lone quote, which is both first and last character, from being taken
  // for a quoted text.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

namespace {

// Fills one grid line from a field node.
void load_row(tTEMPLATE_ROW& row, const tLAYOUT_NODE& c) {
  // The row may still hold a field of the template shown before, so it is emptied first; several
  // members below are set only under a condition.
  row = tTEMPLATE_ROW();
  // A leading digit marks a number that field_line gave to a label. The ID stays blank in the
  // grid, and the next save numbers the label afresh.
  bool generated = !c.name.empty() && c.name[0] >= '0' && c.name[0] <= '9';
  if (!generated) row.id = row.original_value = c.name;
  row.type = c.type;
  if (c.font == std::string("\"") + HEADING_FONT + "\"") row.style = "heading";
  else if (c.font == std::string("\"") + SUBHEADING_FONT + "\"" || c.font == "\"Arial, Bold, 10\"")
    row.style = "subheading";
  row.size = size_name(c);
  if (c.type != "matrixex") {
    row.text = c.text;
    return;
  }
  // Without NUMLIN the column stays empty, and the writer derives the lines from the height. The
  // writer puts NUMLIN into each matrix, so a small one saved with the column empty reloads with
  // "4" in it.
  if (layout_get_attr(&c, "NUMLIN")) row.rows = std::to_string(layout_get_attr_int(&c, "NUMLIN"));
  int count = layout_get_attr_int(&c, "NUMCOL");
  if (count > LAYOUT_MAX_MATRIX_COLUMNS) {
    log_linef(" !! matrix %s asks for %i columns; the first %i are shown", c.name.c_str(), count,
              LAYOUT_MAX_MATRIX_COLUMNS);
    count = LAYOUT_MAX_MATRIX_COLUMNS;
  }
  for (int i = 1; i <= count; ++i) {
    const std::string* title = layout_get_attr(&c, text_format("0:%i", i));
    // Rebuilds the "title,width;" form that matrix_line splits. A column without a title keeps its
    // place with an empty one, so the later columns do not shift.
    row.text += (title ? unquote(*title) : std::string()) + "," +
                std::to_string(layout_get_attr_int(&c, text_format("WIDTH%i", i))) + ";";
  }
  if (!row.text.empty()) row.text.pop_back();
}

}  // namespace

// Visits the nodes with a callback that changes the parameter `line` itself, which is why the same
// variable can be returned as the last line filled. Passing 0 starts at rows[0].
int win_template_load_rows(tTEMPLATE_GRID* grid, const tLAYOUT_NODE* node, int line) {
  layout_walk(node, [&](const tLAYOUT_NODE& c) {
    // Boxes and nodes named "null" take no grid line, but the walk goes on so that the fields
    // inside the boxes are reached.
    if (c.name == "null" || c.type == "hbox" || c.type == "vbox" || c.type == "scrollbox") return tLAYOUT_WALK::next;
    if (line >= TMPL_MAX_ROWS) {
      log_linef(" !! the template has more than %i fields; the rest are not shown", TMPL_MAX_ROWS);
      return tLAYOUT_WALK::stop;
    }
    ++line;
    // The grid only grows here. Rows after the last line filled keep their old content, and the
    // returned line tells the caller where they begin.
    if (grid->rows.size() < static_cast<size_t>(line)) grid->rows.resize(static_cast<size_t>(line));
    load_row(grid->rows[static_cast<size_t>(line - 1)], c);
    return tLAYOUT_WALK::next;
  });
  return line;
}
