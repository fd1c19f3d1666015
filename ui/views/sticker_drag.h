// Dragging a sticker from the sticker book onto a note or book of the notes canvas.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct tWIN;
struct tBASE;
class QMimeData;

// What a drag carries: the package's uniq code and the sticker's packed 8-letter name.
struct tSTICKER_DRAG {
  uint32_t package_uniq = 0;
  uint64_t sticker_name = 0;
};

// The packed name of a sticker file: the 8 characters that start 12 from the end of its path, when
// none of the last 12 characters is a path separator (an 8.3 name). None, with the log line, else.
std::optional<uint64_t> sticker_name_of(const std::string& path);
// The drag of file `index` of the shown sticker pack; none (logged) when it holds no image or its
// name is not an 8.3 name.
std::optional<tSTICKER_DRAG> sticker_pick(tWIN* win, int index);
// Starts the drag of file `index`: a 60 x 60 copy of the sticker follows the pointer until it is
// dropped (on the notes canvas: sticker_drop) or the drag is cancelled with Escape.
void sticker_drag(tWIN* win, int index);

// The drag's data of a sticker drag, none for anything else.
std::optional<tSTICKER_DRAG> sticker_drag_data(const QMimeData* data);
// Drops a sticker whose centre is at (x, y) of the notes canvas widget: it goes to the first note or
// book of the view's results (not inside a collapsed folder) whose box holds the centre, edges
// included, and the item is saved. The status detail says where it went. The item, or none.
tBASE* sticker_drop(tWIN* win, int x, int y, const tSTICKER_DRAG& drag);
// Lets the notes canvases accept sticker drops.
void sticker_drop_bind(tWIN* win);
