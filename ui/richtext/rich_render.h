// Draws rich notes without an editor. Each note's RTF is read once into a document kept under the
// note's id; the entry is read again only when the note's RTF text changes, and dropped with
// rich_forget when the note is saved or deleted, so drawing during drags and pans never parses.
#pragma once
#include <QColor>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class QPainter;
class QTextDocument;

struct tRICH_DOC;

struct tRICH_RENDER {
  std::unordered_map<int32_t, std::unique_ptr<tRICH_DOC>> docs;
  tRICH_RENDER();
  ~tRICH_RENDER();
  tRICH_RENDER(tRICH_RENDER&&) noexcept;
  tRICH_RENDER& operator=(tRICH_RENDER&&) noexcept;
};

// Notes kept at most; past it the cache starts again empty.
constexpr size_t RICH_RENDER_MAX = 1024;

// Draws the RTF text wrapped to the box's width, clipped to the box, over the background colour
// (an invalid colour leaves what is there). Returns false, drawing nothing, when the text is not
// RTF, so the caller can show the plain body instead.
bool rich_draw(tRICH_RENDER* cache, QPainter* painter, const QRect& box, int32_t id, const std::string& rtf,
               const QColor& background);

void rich_forget(tRICH_RENDER* cache, int32_t id);

// The cached document of a note, for measuring; null before its first draw.
const QTextDocument* rich_cached(const tRICH_RENDER* cache, int32_t id);
