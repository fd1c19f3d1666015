// The template editor's data: its grid of field lines, and the template file writer and reader
// that turn those lines into a template file and back. The editor window shows and edits this.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/layout.h"

// One grid line: a field, a comment (text only) or nothing.
struct tTEMPLATE_ROW {
  std::string id;              // column 2
  std::string type;            // column 3: label, text, multiline, matrixex ...
  std::string style;           // column 4: "", heading, subheading
  std::string size;            // column 5: large, medium, small, custom:W,H
  std::string text;            // column 6: label text, or matrix columns "title,width;..."
  std::string original_value;  // the id as last saved or loaded
  std::string rows;            // column 7: lines of a matrix (its NUMLIN); empty for the size's default
};

struct tTEMPLATE_GRID {
  std::string package_key;              // package of the template in the grid
  std::optional<std::string> file;      // its file name
  std::optional<std::string> title;     // its title
  std::vector<tTEMPLATE_ROW> rows;      // line 1 is rows[0]
  std::unique_ptr<tLAYOUT_NODE> tree;   // layout of the template last opened (raw)
  int modified = 0;
  std::function<void()> reload;         // after a save: the main window rescans and rebuilds menus
};

constexpr int TMPL_MAX_ROWS = 1000;         // grid lines the writer saves and the reader fills
constexpr int TMPL_MAX_FIELD_SIZE = 10000;  // custom widths and heights are held within 0..this
constexpr int TMPL_MAX_MATRIX_ROWS = 1000;  // lines a matrix may ask for

// Width and height of a field of that type and size name ("custom:W,H" for any type).
void tmpl_field_size(const std::string& type, const std::string& size, int* width, int* height);

// The template file text for the grid's lines; none after a validation error (already shown).
std::optional<std::string> tmpl_grid_text(const tTEMPLATE_GRID& grid);

// Validates and saves the grid into the "user" package. 1 when saved, 0 otherwise.
int win_template_write(tTEMPLATE_GRID* grid, const std::optional<std::string>& prev_file,
                       const std::optional<std::string>& prev_title);

// Fills grid lines from the children of a layout node, depth-first, after line `line`
// (1-based); returns the last line filled. Lines past TMPL_MAX_ROWS and matrix columns past
// LAYOUT_MAX_MATRIX_COLUMNS are left out (and logged).
int win_template_load_rows(tTEMPLATE_GRID* grid, const tLAYOUT_NODE* node, int line);
