// Times the RTF codec and the windowless renderer: reading and writing a 1 MB rich note, opening
// it in a rich-text editor, and drawing 200 rich notes on a canvas-sized image, first (reading
// each note) and again from the cache, as a canvas redraw during a drag does. Then the same
// through the window's own code: a 1 MB rich note loaded into the editor control, and redraws of
// the notes canvas holding 200 stored rich notes (a database in a temporary folder).
// Usage: rtf_bench [runs] (default 7). Prints "name=<what> n=<items> median_ms=<x> min_ms=<y>".
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/config.h"
#include "frame/prefs.h"
#include "store/db.h"
#include "store/note.h"
#include "store/query.h"
#include "store/store.h"
#include "ui/canvas/canvas.h"
#include "ui/richtext/rich_edit.h"
#include "ui/richtext/rich_render.h"
#include "ui/richtext/rtf.h"
#include "ui/views/graph.h"
#include "ui/window/richcmds.h"
#include "ui/window/win.h"

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* name, int items, int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; i++) {
    const auto t0 = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("name=%s n=%d median_ms=%.2f min_ms=%.2f\n", name, items, ms[ms.size() / 2], ms.front());
  std::fflush(stdout);
}

const char* const WORDS[] = {"meeting", "notes", "project", "the", "and", "review", "plan", "call",
                             "budget", "draft", "idea", "with", "team", "follow", "up", "weekly"};

// A rich note of about `bytes` bytes: paragraphs of mixed runs, bullet lists and small tables.
std::string rich_note(size_t bytes, unsigned seed) {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}{\\f2\\fnil\\fcharset2 Symbol;}}"
      "{\\colortbl ;\\red200\\green0\\blue0;\\red0\\green90\\blue160;}\\viewkind4\\uc1\n";
  unsigned r = seed;
  auto next = [&r] { return r = r * 1103515245u + 12345u, (r >> 16) & 0x7fff; };
  for (int para = 0; out.size() < bytes; para++) {
    if (para % 9 == 4) {
      out += "\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl a\\cell b\\cell c\\cell\\row\n";
      continue;
    }
    const bool bullet = para % 7 == 3;
    out += bullet ? "\\pard{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 "
                  : "\\pard\\sa120 ";
    for (int w = 0; w < 24; w++) {
      const unsigned k = next();
      const char* word = WORDS[k % 16];
      if (k % 11 == 0) out += std::string("{\\b ") + word + "}";
      else if (k % 13 == 0) out += std::string("{\\i\\cf1 ") + word + "}";
      else if (k % 17 == 0) out += std::string("{\\f1\\fs28 ") + word + "}";
      else if (k % 19 == 0) out += "caf\\'e9";
      else out += word;
      out += ' ';
    }
    out += "\\par\n";
  }
  return out + "}";
}

// The editor and the notes canvas as the window drives them, over a database in a temporary folder.
void window_figures(int runs, const std::string& big, const std::vector<std::string>& notes) {
  char dir[] = "/tmp/rtf-bench-XXXXXX";
  if (!mkdtemp(dir)) return;
  setenv("APPDATA", dir, 1);
  tCONFIG* cfg = config_new();
  prefs_set(cfg);
  store_init();
  if (db_open(std::string(dir) + "/bench.qv3") != 1) return;

  tNOTE* note = note_create();
  note->rtf = big;
  note->flags |= FLAG_RTF;
  note_save(note);
  RichEdit editor;
  editor.resize(800, 600);
  report("editor_open_note_1mb", 1, runs, [&] {
    _win_load_rtf_to_note(&editor, note);
    editor.document()->documentLayout()->documentSize();
  });

  for (size_t i = 0; i < notes.size(); i++) {
    tNOTE* n = note_create();
    n->x = static_cast<int32_t>(10 + (i % 20) * 95);
    n->y = static_cast<int32_t>(10 + (i / 20) * 105);
    n->width = 90;
    n->height = 100;
    n->rtf = notes[i];
    n->flags |= FLAG_RTF;
    note_save(n);
  }
  Canvas canvas;
  canvas.resize(1920, 1080);
  tWIN win;
  win.graph_canvas = win.notes_graph = &canvas;
  win.graph.area = win.graph.notes_area = {1920, 1080};
  win.view_mode = VIEW_NOTES;
  win.results = base_query({.findtypes = TYPE_NOTE});
  report("graph_redraw_200_rich_first", static_cast<int>(notes.size()), runs, [&] {
    win.graph.rich = tRICH_RENDER();
    graph_redraw(&win);
    canvas.end_painting();
  });
  graph_redraw(&win);
  report("graph_redraw_200_rich_pan", static_cast<int>(notes.size()), runs, [&] {
    win.pan_x = (win.pan_x + 3) % 30;  // a drag: every frame moves the view
    graph_redraw(&win);
    canvas.end_painting();
  });
  list_free(win.results);
  win.results = nullptr;
  db_close();
  prefs_set(nullptr);
  config_free(cfg);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  const std::string big = rich_note(1 << 20, 1);
  const QByteArray big_rtf = QByteArray::fromStdString(big);
  QByteArray written;
  report("rtf_read_1mb", 1, runs, [&] {
    QTextDocument doc;
    rtf_read(big_rtf, &doc);
  });
  QTextDocument doc;
  rtf_read(big_rtf, &doc);
  report("rtf_write_1mb", 1, runs, [&] { written = rtf_write(doc); });
  report("rtf_read_write_1mb", 1, runs, [&] {
    QTextDocument d;
    rtf_read(big_rtf, &d);
    written = rtf_write(d);
  });
  QTextEdit editor;
  editor.resize(800, 600);
  report("rtf_open_editor_1mb", 1, runs, [&] {
    rtf_read(big_rtf, editor.document());
    editor.document()->documentLayout()->documentSize();  // laid out as the editor shows it
  });

  std::vector<std::string> notes;
  for (int i = 0; i < 200; i++) notes.push_back(rich_note(600 + (i % 5) * 200, 100 + i));
  QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  auto draw_all = [&](tRICH_RENDER* cache) {
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    for (int i = 0; i < 200; i++) {
      const QRect box(10 + (i % 20) * 95, 10 + (i / 20) * 105, 90, 100);
      rich_draw(cache, &p, box, i + 1, notes[i], QColor(255, 255, 200));
    }
  };
  report("rtf_draw_200_first", 200, runs, [&] {
    tRICH_RENDER cache;
    draw_all(&cache);
  });
  tRICH_RENDER cache;
  draw_all(&cache);
  report("rtf_draw_200_cached", 200, runs, [&] { draw_all(&cache); });
  window_figures(runs, big, notes);
  std::fprintf(stderr, "rtf_bench: note %zu bytes, written %lld bytes\n", big.size(), static_cast<long long>(written.size()));
  return 0;
}
