// A plain text pushed onto a rich note through the web API, applied to the note's RTF.
#pragma once
#include <optional>
#include <string>

// The RTF with its paragraphs' texts replaced by those of `text`: paragraphs whose text is
// unchanged keep their formatting, changed and new ones take the formatting of the paragraph they
// replace (a new one without such a paragraph, that of the paragraph before it). nullopt when the
// RTF cannot be read.
std::optional<std::string> rich_retext(const std::string& rtf, const std::string& text);
// Installs rich_retext as the web server's hook.
void rich_push_install();
