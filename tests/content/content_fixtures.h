// Helpers for content tests: package folders, zip archives and small images made on the spot.
#pragma once
#include <gtest/gtest.h>
#include <zip.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_env.h"

namespace content_test {

using qh_test::read_all;
using qh_test::write_all;

// A w x h image of one colour, encoded as PNG, JPEG or TIFF.
inline std::string image_bytes(const char* format, int w = 4, int h = 3, QRgb colour = qRgba(200, 10, 10, 255)) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

struct ZipEntry {
  ZipEntry(std::string name, std::string data = "", bool folder = false, std::string password = "")
      : name(std::move(name)), data(std::move(data)), folder(folder), password(std::move(password)) {}
  std::string name;
  std::string data;
  bool folder;
  std::string password;  // when set, this entry's own password in place of the archive's
};

// Writes a zip archive; every file entry is encrypted with `password` (none when empty).
inline void make_zip(const std::string& path, const std::vector<ZipEntry>& entries, const std::string& password,
                     zip_uint16_t method = ZIP_EM_AES_256, bool store = false) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& e : entries) {
    if (e.folder) {
      ASSERT_GE(zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
      continue;
    }
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    ASSERT_NE(src, nullptr);
    zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(idx, 0) << e.name;
    if (store) zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    const std::string& key = e.password.empty() ? password : e.password;
    if (!key.empty()) {
      ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), method, key.c_str()), 0);
    }
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

}  // namespace content_test
