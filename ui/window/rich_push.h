// A plain text pushed onto a rich note through the web API, applied to the note's RTF.
#pragma once
#include <optional>
#include <string>

// The RTF with the text of `text`, changed where the text differs from the RTF's own plain text
// (its paragraphs and table cells, one line each): every unchanged run keeps its formatting and
// place, new text takes the format of what it replaces or of its neighbour, and tables keep their
// cells as long as the cells' lines come back. A table whose cell boundaries the text removes
// becomes paragraphs. nullopt when the RTF cannot be read.
std::optional<std::string> rich_retext(const std::string& rtf, const std::string& text);
// Installs rich_retext as the web server's hook.
void rich_push_install();
