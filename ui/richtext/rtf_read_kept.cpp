// The RTF reader's pictures, embedded objects and kept groups.
#include "ui/richtext/rtf_reader.h"

#include "ui/richtext/rich_object.h"

namespace rtf_reader {

void Reader::insert_object(const QTextCharFormat& fmt) {
  prepare();
  flush_text();
  place_object(fmt);
}

// An object at the cursor as it stands, as pending text is put: hidden text flushed on the way
// out of a table cell must land in that cell, not move the cursor to another level first.
void Reader::place_object(const QTextCharFormat& fmt) {
  emitted_++;
  cursor_.insertText(QString(QChar::ObjectReplacementCharacter), fmt);
}

void Reader::finish_pict() {
  in_pict_ = false;
  if (truncated_) return;
  const QByteArray group = '{' + in_.mid(pict_.start, pos_ - pict_.start);
  const bool shown = pict_.type == QLatin1String("pngblip") || pict_.type == QLatin1String("jpegblip");
  const QImage image = shown ? rich_decode_picture(pict_.data) : QImage();
  const double sx = std::clamp(pict_.scalex, 1, 10000) / 100.0, sy = std::clamp(pict_.scaley, 1, 10000) / 100.0;
  double w = pict_.goalw > 0 ? pict_.goalw / 15.0 : !image.isNull() ? image.width() : pict_.picw * 96.0 / 2540;
  double h = pict_.goalh > 0 ? pict_.goalh / 15.0 : !image.isNull() ? image.height() : pict_.pich * 96.0 / 2540;
  const QSizeF size(std::clamp(w * sx, 1.0, double(RICH_DRAW_MAX_SIDE)), std::clamp(h * sy, 1.0, double(RICH_DRAW_MAX_SIDE)));
  if (in_object_) {
    obj_.result = image;
    obj_.result_size = size;
    return;
  }
  if (image.isNull()) {
    insert_object(rich_object_format(group, size, pict_.type, QImage(), QByteArray()));
  } else {
    const QString name = QStringLiteral("rtfpict:%1").arg(++pictures_);
    doc_->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(size.width());
    f.setHeight(size.height());
    f.setProperty(RICH_PICT_BYTES, pict_.data);
    f.setProperty(RICH_PICT_TYPE, pict_.type == QLatin1String("pngblip") ? QStringLiteral("png") : QStringLiteral("jpeg"));
    insert_object(f);
  }
  pict_ = Pict{};
}

void Reader::finish_object() {
  in_object_ = in_shape_ = false;
  if (truncated_) return;
  const QByteArray group = '{' + in_.mid(obj_.start, pos_ - obj_.start);
  QSizeF size(obj_.objw / 15.0, obj_.objh / 15.0);
  if (size.width() <= 0 || size.height() <= 0) size = obj_.result_size;
  if (size.width() <= 0 || size.height() <= 0) size = QSizeF(64, 64);
  size = QSizeF(std::clamp(size.width(), 1.0, double(RICH_DRAW_MAX_SIDE)), std::clamp(size.height(), 1.0, double(RICH_DRAW_MAX_SIDE)));
  insert_object(rich_object_format(group, size, obj_.cls.trimmed(), obj_.result, obj_.data));
  obj_ = Object{};
}

// Whether the last control word is its group's first, after "{" or "{\\*": a group whose earlier
// words have already changed what is being read cannot be written back whole.
bool Reader::word_opens_group() const {
  for (qsizetype i = st().open + 1; i < word_start_; i++) {
    const char c = in_[i];
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    if (c == '\\' && i + 1 < word_start_ && in_[i + 1] == '*') {
      i++;
      continue;
    }
    return false;
  }
  return true;
}

// Keeps the current group, which the editor does not show, as it stands in the text: from its
// "{" to its "}", byte for byte. Only a group that has put nothing into the document yet and
// stands in the text, opened by the word, is kept; any other is skipped.
void Reader::keep_group(std::string_view cls) {
  const QString name = QString::fromLatin1(cls.data(), static_cast<qsizetype>(cls.size()));
  const bool note = name == QLatin1String("footnote") || name == QLatin1String("annotation");
  if (note && notes_as_text_) return;  // its text is what is being read
  const State s = st();
  if (stack_.size() <= 2) return;  // the document's own group is never kept: the word is out of place
  // Hidden text the group put is kept with it only when the group made it hidden: written back
  // among text that is not, hidden text from around it would show.
  const bool outer_hidden = stack_[stack_.size() - 2].chars.hidden && hidden_text_.size() != s.hidden_at_open;
  const bool keep = s.dest == Dest::Text && emitted_ == s.emitted_at_open && !outer_hidden && word_opens_group() &&
                    !in_pict_ && !in_object_;
  // A footnote's mark: the number said right before it, in that number's format, or what the
  // text around it says.
  const bool footnote = name == QLatin1String("footnote");
  const bool numbered = footnote && number_at_ == emitted_;
  const QTextCharFormat mark = numbered ? number_format_ : footnote ? note_mark() : QTextCharFormat();
  if (!skip_group() || !keep) return;
  hidden_text_.truncate(s.hidden_at_open);  // the group's own hidden text is kept with it
  // Notes show as a mark with their text where they stand; everything else takes no room.
  const QByteArray group = in_.mid(s.open, pos_ - s.open);
  QTextCharFormat f = rich_object_format(group, note ? QSizeF(6, 8) : QSizeF(0, 0), name, QImage(), QByteArray());
  if (note && ++notes_ <= MAX_NOTES_SHOWN) f.setProperty(RICH_NOTE, note_text(group));
  if (footnote) f.setProperty(RICH_NOTE_MARK, mark);
  if (numbered) f.setProperty(RICH_NOTE_NUMBERED, true);
  insert_object(f);
}

// The character format at this point, as a footnote's mark takes it: no link or field of its own.
QTextCharFormat Reader::note_mark() {
  QTextCharFormat f = char_format(false);
  for (const int p : {int(QTextFormat::IsAnchor), int(QTextFormat::AnchorHref), int(RICH_FIELD)}) f.clearProperty(p);
  return f;
}

// The plain text of a note's group, read with the document's fonts and code page.
QString Reader::note_text(const QByteArray& group) const {
  const QByteArray text = "{\\rtf1 " + group + '}';
  QTextDocument doc;
  Reader sub(text, &doc);
  sub.ansi_cp_ = ansi_cp_;
  sub.mac_ = mac_;
  sub.deff_ = deff_;
  sub.fonts_ = fonts_;
  sub.notes_as_text_ = true;
  sub.run();
  return doc.toPlainText().remove(QChar::ObjectReplacementCharacter).simplified().left(MAX_NOTE_TEXT);
}

// Hidden text becomes a kept group of its own: written back hidden, never shown. Hidden text right
// after the last such group, with nothing between them in the document (as when a field or a
// paragraph's border ends between its pieces), joins that group, as it does when read again.
void Reader::flush_hidden() {
  if (hidden_text_.isEmpty()) return;
  const bool join = cursor_.position() == hidden_.position;
  if (join) {
    hidden_text_.prepend(hidden_.text);
    cursor_.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    cursor_.removeSelectedText();  // the joined group counts as put anew: a field around it is not kept whole
  }
  QByteArray group = "{\\v ";
  rtf_escape(group, hidden_text_);
  group += '}';
  place_object(rich_object_format(group, QSizeF(0, 0), QStringLiteral("hidden"), QImage(), QByteArray()));
  hidden_ = {std::move(hidden_text_), cursor_.position()};
  hidden_text_.clear();
}

// A field whose group put nothing into the document is kept whole, so that it is not lost. A group
// whose text came before its \field word is not kept: that text would stand twice.
void Reader::close_field(const State& closed) {
  // Hidden text from before the field is still to be placed, before it; hidden text of its own
  // means it put something.
  const bool nothing_put = emitted_ == closed.emitted_at_open && hidden_text_.size() == closed.hidden_at_open;
  flush_hidden();
  if (closed.field < 0 || truncated_ || !nothing_put || !fields_[closed.field].opens_group) return;
  if (stack_.size() <= 1) return;  // nor the document's own group
  para_ = fields_[closed.field].para;  // what the kept group says is said again when it is read again
  insert_object(rich_object_format(in_.mid(closed.open, pos_ - closed.open), QSizeF(0, 0), QStringLiteral("field"),
                                   QImage(), QByteArray()));
}

}  // namespace rtf_reader
