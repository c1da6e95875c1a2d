// Replacing a file so that no reader and no kill ever finds it missing or
// half written: the new bytes go to a temporary in the target's directory
// whose name only this run uses (~Z<process id in hex>.$$$), are flushed
// to the disk, read back and compared, and the temporary is then renamed
// over the target in one step. The target is never deleted first. Any
// failure removes the temporary, leaves the target as it was, says so on
// the local console and ends the program through the run-time error exit
// with the failing call's code and reason and the target's name. Once the
// rename is made the replacement is done: a failing flush of the directory
// after it still ends the program with its run-time error, but the target
// holds the new bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos/dos_codes.h"

namespace zolt {

// The temporary a replacement in `target`'s directory uses in this run.
// Its writer holds it locked (lock_file) from its creation until it is
// renamed or removed.
std::string replacement_name(std::string_view target);

// Removes the temporaries (~Z*.$$$) in the DOS directory `dir` that no
// writer holds locked: runs that were killed left them behind. One whose
// writer is at work is left alone, and so is one named for a process that
// runs on this system (it goes at a start after that process has ended).
void remove_stale_temporaries(std::string_view dir);
// remove_stale_temporaries without reading the directory, for a large one
// looked at on every start: only the temporaries the DOS view knows of
// without a read (its kept listing of the directory, or the directory's
// record while it holds; DosView::known_names) are looked at.
void remove_known_stale_temporaries(std::string_view dir);

// What a replacement flushes to the disk. A file that only this file holds
// (a list, a count, a batch) has its directory flushed after the rename
// too, so that the change outlives a power cut. A file made again from
// others at every run's end (a bulletin) needs only its bytes flushed: after
// a power cut the old file or the new one is there, whole, and the next
// run makes it again. A file that only the rest of the caller's call reads
// (LORD's drop file, which LORD writes anew for every call) is not flushed
// at all: a power cut ends the call; a kill still leaves the old file or
// the new one, whole.
enum class Durability { Entry, BytesOnly, None };

// Makes `target` (a DOS name) hold exactly `bytes`, creating it when it is
// missing. A read-only target is refused (run-time error 5) and stays.
void replace_file(std::string_view target, std::string_view bytes, Durability durability = Durability::Entry);

// Makes `target` hold exactly `bytes`, as replace_file with
// Durability::None does, for a file that only this run reads while it
// writes it (LORD's drop file, which no other node opens). When the target
// exists, is writable, is no longer than `bytes`, and `bytes` fit in one
// page (kOnePageBytes), they are written over its start in one write
// call, which a kill never cuts: the system copies one page's bytes into
// the file whole or not at all, and the file's length grows in the same
// step. Nothing in the directory changes, so the other nodes' work in it
// never waits on this, and no block of the disk is freed (on a file
// system that discards freed blocks at once, a wait for the device). A
// read of the file must give back `bytes`. A write that a file-size limit,
// a full disk or a quota cuts short, one the system refuses, and one that
// reads back wrong have the old bytes written back over the part they may
// have changed (a write below the cut, which nothing cuts) and the file cut
// back to its old length. Otherwise, or after such a failure, the file is
// replaced whole by replace_file, whose failure ends the run with its
// run-time error and leaves the old file; only when the old bytes could not
// be put back (or the close after a whole write failed) does the line
// before the error say that the file may hold part of the new ones.
inline constexpr size_t kOnePageBytes = 4096;
void overwrite_small_file(std::string_view target, std::string_view bytes);

// overwrite_small_file for a file that the program can do without: when
// the one write cannot be made and the replacement fails too, the failing
// call's code and reason come back (the target as it was, no temporary
// left) instead of the run-time error exit. Nothing is flushed.
DosStatus try_overwrite_small_file(std::string_view target, std::string_view bytes);

// replace_file up to the rename, which is the point of no return: from
// there the target holds `bytes`. What comes back is the flush of the
// directory that makes the rename outlive a power cut; a failure there is
// the caller's to report, knowing that the replacement was made (ok: the
// directory was flushed).
DosStatus replace_file_then_flush(std::string_view target, std::string_view bytes);

// replace_file with Durability::BytesOnly for a file that the program can
// do without (a count kept to save work): any failure removes the
// temporary, leaves the target as it was and gives false, without ending
// the program.
bool try_replace_file(std::string_view target, std::string_view bytes);

// Makes `target` hold `bytes` only when it does not exist yet, in the same
// whole-or-nothing way (of two runs that try at once, one wins); false
// when it existed already, which leaves it untouched. The temporary takes
// the name by a rename that refuses a taken name (DosView::rename). Where
// the file system has no such rename, the name holds an empty file until
// the temporary is renamed over it, and keeps it after a kill between the
// two; so with `bytes` not empty an empty target counts as not made yet:
// under its lock, while it is still empty, it is made to hold `bytes` in
// one step (replace_file), and true comes back. A reader that finds the
// empty file meanwhile finds no bytes, as with no file at all: the usage
// file's records (none), a log or a list to append to (an empty one).
bool create_file_whole(std::string_view target, std::string_view bytes, Durability durability = Durability::Entry);

// replace_file while the target's lock is held, so that writers of the
// file take turns and programs that lock it see the change as one; a
// missing target is created whole, without a lock, by create_file_whole.
void replace_file_locked(std::string_view target, std::string_view bytes);

// replace_file_locked, except that a target that holds exactly `bytes`
// already (looked at under its lock) is left as it is: nothing is written
// or flushed. True when the file was written.
bool update_file_locked(std::string_view target, std::string_view bytes, Durability durability);

}  // namespace zolt
