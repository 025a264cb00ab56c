/*
 * Builds zip and ISO archives for tests, either from hand-made entries or from a folder on disk.
 * entriesOf turns a folder tree into a sorted list of entries, and writeZip and writeIso pass such
 * a list to one shared writer that differs only in the format set-up. Entries are written in the
 * order given, and failures to open the file or add a header throw.
 */
#include "tests/support/ArchiveFixtures.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace veltrim::testing {

std::vector<ArchiveEntry> entriesOf(const std::filesystem::path& root, const std::string& prefix) {
  std::vector<std::filesystem::path> items;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) items.push_back(e.path());
  // Directory iteration has no fixed order. Sorting makes the archive repeatable and puts each
  // folder ahead of its contents.
  std::sort(items.begin(), items.end());
  std::vector<ArchiveEntry> out;
  for (const auto& p : items) {
    ArchiveEntry e;
    e.name = prefix + p.lexically_relative(root).string();
    // Looks at the link itself, not its target, so links are stored as links and a dangling one
    // does not fail.
    const auto st = std::filesystem::symlink_status(p);
    e.mode = static_cast<int>(st.permissions() & std::filesystem::perms::mask);
    if (std::filesystem::is_symlink(st)) {
      e.kind = ArchiveEntry::Kind::link;
      e.linkTarget = std::filesystem::read_symlink(p).string();
    } else if (std::filesystem::is_directory(st)) {
      e.kind = ArchiveEntry::Kind::folder;
    } else {
      e.content = readFile(p.string());
    }
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

void writeWith(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries, bool iso) {
  struct archive* a = archive_write_new();
  if (iso) {
    archive_write_set_format_iso9660(a);
    // Rock Ridge carries the Unix modes and symbolic links that plain ISO 9660 cannot hold.
    archive_write_set_format_option(a, "iso9660", "rockridge", "1");
    archive_write_set_format_option(a, "iso9660", "joliet", "long");
  } else {
    archive_write_set_format_zip(a);
  }
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("cannot write test archive " + path.string() + ": " + archive_error_string(a));
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // A fixed time keeps the entries independent of when the test runs.
    archive_entry_set_mtime(entry, 1'700'000'000, 0);
    switch (e.kind) {
      case ArchiveEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // Has to be set before the header is written, because the data that follows is limited to
        // this size.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Kind::link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.linkTarget.c_str());
        break;
    }
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    // Anything but ARCHIVE_OK counts as failure, so even a libarchive warning stops the test.
    if (archive_write_header(a, entry) != ARCHIVE_OK)
      throw std::runtime_error("cannot add " + e.name + " to a test archive: " + archive_error_string(a));
    if (!e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace

void writeZip(const std::filesystem::path& zip, const std::vector<ArchiveEntry>& entries) { writeWith(zip, entries, false); }

void writeIso(const std::filesystem::path& image, const std::vector<ArchiveEntry>& entries) { writeWith(image, entries, true); }

}  // namespace veltrim::testing
