// File helpers on DOS names, all through the system's DOS file view.
//
// Expected absences are results (file_exists false, read_line empty,
// count_lines 0, nothing to delete or copy). Every other failure ends the
// program through the run-time error exit, naming the operation, the
// file's full DOS name and the system's reason.
//
// Text files are lines ending in CR LF (a lone LF or CR also ends a line);
// reading stops at the end of the file or at a Ctrl-Z byte; a line longer
// than 255 bytes reads as its first 255 and the rest of it is skipped; a
// last line without CR LF counts, and an existing empty file holds one
// empty line.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

// True for an existing file of any attribute; false for the empty name, a
// missing file and a directory. A name that cannot be looked at for another
// reason (permission denied on a directory on the way, a loop of links, a
// disk error) ends the program with its run-time error.
bool file_exists(std::string_view name);

// file_exists for files of one directory whose names differ only in their
// extension (a launch's batch and semaphore): all of them seen in one
// search of the directory as it is now, so that it is read once for all.
// Names that do not share a valid 8.3 name part are looked at one by one.
std::vector<bool> files_exist_together(std::span<const std::string> names);

// Deletes every entry that matches the name (wildcards allowed in the last
// component; at most the first 79 characters are used). A match that
// cannot be deleted, a read-only file or a directory, is a run-time error.
void delete_file(std::string_view name);

// Copies every file that matches `source` (wildcards allowed) to
// `destination`, whose name or extension part may be "*" to keep the
// source's; writes "Copying <source> to <destination>" on the local console
// for each. Directories that match are not copied.
void copy_file(std::string_view source, std::string_view destination);

// Copies one file byte for byte, replacing a read-only destination. A full
// disk gives false and removes the partial destination. A source opened
// for reading and writing, so a read-only source is a run-time error.
// Copying a file onto itself leaves it as it is.
bool copy_one_file(std::string_view source, std::string_view destination);

// Gives an existing file a new name (which must not exist yet), on the same
// drive.
void rename_file(std::string_view from, std::string_view to);

// Appends the line and CR LF, creating the file when missing; with
// `replace` the file is deleted first. A Ctrl-Z within the file's last 128
// bytes ends the file: writing starts at the first such byte and whatever
// followed it is dropped. The empty name does nothing.
void append_line(std::string_view name, std::string_view line, bool replace);
// append_line (without `replace`) of each line in turn, in one open and one
// write; the lines hold no Ctrl-Z.
void append_lines(std::string_view name, std::span<const std::string_view> lines);

// append_line (without `replace`) for a file that many runs append to at
// once (a log): every line lands whole, after the lines before it, and none
// is lost or doubled. Where the system makes each append whole by itself
// (DosView::appends_whole), runs append side by side under a shared lock
// of the file, without waiting for one another; the lock is taken
// exclusively, after the others' appends, only to rewrite the end: to drop
// a Ctrl-Z there first, or to take back the part of a line that a full
// disk cut short (the run then ends through its run-time error, as
// append_line's does). Elsewhere every line is appended under the
// exclusive lock. The empty name does nothing.
void append_shared_line(std::string_view name, std::string_view line);

// Line n (from 1); empty for the empty name, n < 1, a missing file, or a
// file of fewer lines.
std::string read_line(std::string_view name, int32_t n);

// Number of lines; 0 for the empty name or a missing file.
int32_t count_lines(std::string_view name);

// Every line of a text file that must exist.
std::vector<std::string> read_text_lines(std::string_view name);
// The lines of a text file's bytes, as read_text_lines reads them.
std::vector<std::string> text_lines(std::string_view bytes);
// The lines of a text file that must exist, as read_text_lines reads them,
// handed to `take` one at a time and not kept; `take` returns false to stop
// reading there.
void read_lines_while(std::string_view name, const std::function<bool(const std::string&)>& take);
// The same for a text file's bytes.
void text_lines_while(std::string_view bytes, const std::function<bool(const std::string&)>& take);

// Creates (or truncates) the file and writes each line with CR LF.
void write_text_lines(std::string_view name, const std::vector<std::string>& lines);

// Creates (or truncates) the file, empty.
void create_empty_file(std::string_view name);

// The whole file as bytes; the file must exist.
std::vector<uint8_t> read_raw_file(std::string_view name);

// Files of fixed-size records. record_count: whole records in the file, 0
// when it is missing. read_record fills `record` from record `index` (0 is
// the first) and gives false, with the missing bytes zero, when the file
// ends before the record does. write_record writes at record `index` of an
// existing file (one past the last appends).
int32_t record_count(std::string_view name, size_t record_size);
bool read_record(std::string_view name, int32_t index, std::span<uint8_t> record);
void write_record(std::string_view name, int32_t index, std::span<const uint8_t> record);

}  // namespace zolt
