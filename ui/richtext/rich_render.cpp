/*
 * Paints notes from a map of parsed documents. rich_draw gets its document through entry, which
 * parses only for a new id or changed text, then rewraps it if the box's width differs. Text that
 * fails to parse is stored too, with a null document, so drawing it again fails without another
 * parse.
 */
#include "ui/richtext/rich_render.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"

// One note's parsed text, and the RTF it was read from.
struct tRICH_DOC {
  std::string rtf;
  std::unique_ptr<QTextDocument> doc;  // null when the text is not RTF
};

// Defaulted here because destroying the map's unique_ptrs needs the complete tRICH_DOC.
tRICH_RENDER::tRICH_RENDER() = default;
tRICH_RENDER::~tRICH_RENDER() = default;
tRICH_RENDER::tRICH_RENDER(tRICH_RENDER&&) noexcept = default;
tRICH_RENDER& tRICH_RENDER::operator=(tRICH_RENDER&&) noexcept = default;

namespace {

constexpr double TAB_STOP_PX = 48;  // half an inch at 96 dpi

// Layouts measure against a fixed 96-dpi device, so text wraps the same on every screen and in
// the tests.
QPaintDevice* layout_device() {
  static QImage device = [] {
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    // 3780 dots per metre * 0.0254 = 96.01 dpi.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
  }();
  return &device;
}

std::unique_ptr<QTextDocument> parse(const std::string& rtf) {
  auto doc = std::make_unique<QTextDocument>();
  doc->setUndoRedoEnabled(false);
  // Asking for the layout creates it, so rtf_read registers the object handler before reading.
  doc->documentLayout()->setPaintDevice(layout_device());
  doc->setDocumentMargin(0);
  doc->setDefaultFont(QFont(QStringLiteral("Sans Serif"), 10));
  QTextOption option = doc->defaultTextOption();
  option.setTabStopDistance(TAB_STOP_PX);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  doc->setDefaultTextOption(option);
  // fromRawData borrows the string's bytes, so they must stay unchanged until rtf_read returns.
  if (!rtf_read(QByteArray::fromRawData(rtf.data(), static_cast<qsizetype>(rtf.size())), doc.get())) return nullptr;
  return doc;
}

tRICH_DOC* entry(tRICH_RENDER* cache, int32_t id, const std::string& rtf) {
  auto it = cache->docs.find(id);
  if (it != cache->docs.end() && it->second->rtf == rtf) return it->second.get();
  // Only a new id empties a full cache; changed text replaces its own entry. Clearing destroys
  // every document, so pointers from rich_cached die here too.
  if (it == cache->docs.end() && cache->docs.size() >= RICH_RENDER_MAX) cache->docs.clear();
  auto fresh = std::make_unique<tRICH_DOC>();
  fresh->rtf = rtf;
  fresh->doc = parse(rtf);
  tRICH_DOC* out = fresh.get();
  cache->docs[id] = std::move(fresh);
  return out;
}

}  // namespace

bool rich_draw(tRICH_RENDER* cache, QPainter* painter, const QRect& box, int32_t id, const std::string& rtf,
               const QColor& background) {
  QTextDocument* doc = entry(cache, id, rtf)->doc.get();
  if (!doc) return false;
  if (box.isEmpty()) return true;
  // A fresh document's width is -1, so its first draw sets it.
  if (doc->textWidth() != box.width()) rich_set_width(doc, box.width());
  painter->save();
  if (background.isValid()) painter->fillRect(box, background);
  painter->setClipRect(box, Qt::IntersectClip);
  // Comes after the fill and clip, which use the box's own coordinates; the document draws from
  // (0, 0).
  painter->translate(box.topLeft());
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(0, 0, box.width(), box.height());
  context.palette.setColor(QPalette::Text, Qt::black);  // "auto" text colour
  doc->documentLayout()->draw(painter, context);
  painter->restore();
  return true;
}

void rich_forget(tRICH_RENDER* cache, int32_t id) { cache->docs.erase(id); }

// Also null when the note's text was not RTF.
const QTextDocument* rich_cached(const tRICH_RENDER* cache, int32_t id) {
  const auto it = cache->docs.find(id);
  return it == cache->docs.end() ? nullptr : it->second->doc.get();
}
