// Extraction of the launcher distribution, a 7z archive, into a folder.
//
// The engine behind it is libarchive's 7z reader (LZMA, LZMA2, PPMd, BCJ,
// BCJ2, Delta and the other branch filters, solid and non-solid archives).
// Data streams from the archive to disk block by block: memory use does not
// grow with the size of the archive or of its items. On a machine with
// several processors a large archive whose items can be written in any order
// (no links, no name twice) is split into ranges of items of about equal
// size, each decoded by a reader of its own on its own thread; the caller's
// callbacks are still called on the calling thread only. Ranges start at
// solid block boundaries and, inside a block of plain LZMA2, at the points
// where the compressor started an independent piece (7-Zip's multithreaded
// compressor cuts one solid block into such pieces): the items of such blocks
// are decoded by the engine's own LZMA2 reader (liblzma), which checks each
// item's checksum from the directory, so that one large solid block still
// decodes on several processors. When every block is such a block, readers
// claim shares of items one after the other instead of fixed ranges, each
// share starting at a start point; an archive still arriving (a
// GrowingArchive, growing_archive.h) has its start points found as its
// bytes arrive, so it too unpacks on several processors while it downloads.
// Each reader holds a dictionary: there are no more readers than the memory
// budget holds (SetReaderMemoryBudget). Folders get the
// times stored in the archive once everything is written into them, with one
// reader or several.
//
// Paths and item names are UTF-8 whatever the process's locale (LANG=C, a
// service): the engine receives them in their wide form only (UTF-16 on
// Windows, never through the ANSI code page), and on POSIX its own
// conversions run under a UTF-8 locale of the extracting threads.
//
// Failures carry a readable text:
//   - an item the engine cannot unpack: std::system_error of w7zip_category()
//     with the item's result code (3 "CRC Failed", 2 "Data Error", ...) and the
//     text "<item path>: <message>", so what() reads
//     "<item path>: CRC Failed: CRC Failed";
//   - an archive without any item: std::runtime_error "There are no files!";
//   - an archive that cannot be opened (missing, unreadable, a folder):
//     std::system_error of the generic category with the system's errno and a
//     text naming the archive; a file that is no 7z archive: code 7 "Is not
//     archive" of w7zip_category() with the archive's path as text;
//   - an item that would land outside the destination (an absolute name, a
//     drive or UNC prefix, a ".." component, a link whose target leaves the
//     destination, or a path through a link on disk): std::runtime_error
//     "<item path>: unsafe path outside the destination folder". Every name
//     and link of the archive is checked before the first file is written,
//     so such an archive writes nothing at all;
//   - a file that cannot be written: std::system_error of the generic
//     category with the system's errno and "<item path>: <system text>"; a
//     folder on an item's way that cannot be made gives the system's own
//     cause ("<item path>: cannot create the folder '<folder>': Permission
//     denied"), not the engine's "No such file or directory";
//   - an item whose name cannot be read as text: std::runtime_error
//     "<archive path>: an item's name cannot be read as text".
// Whatever was written before a failure stays, except the failing item's own
// file, which is deleted rather than left damaged or padded to its size; the
// caller decides about removal. With several readers, a failure stops the
// ranges after it (each deletes the item it was cut short in) while the ones
// before it finish, so that every item before the failing one is written as
// with one reader; the failure of the earliest range is the one raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "archive/archive_error.h"
#include "archive/extract_callback.h"

namespace w7zip {

// Unpacks every item of the 7z archive `archive` (UTF-8 path) below
// `destination` (created with its parents when missing), keeping the paths
// stored in the archive and replacing existing files without a question.
// Blocks until done. `progress` (may be empty) is called on the calling
// thread: once with (total, 0), then as data is written (every 256 KiB of
// data, or with several readers every 20 ms in which at least that much was
// written) and at the end with completed == total; reports after that are
// dropped. A total of 0 (only folders and empty files) gives a single report
// (0, 0) when everything is written. `cancel` (may be empty) is asked before
// each item and between data blocks (with several readers: every 20 ms on
// the calling thread); when it answers true the extraction
// stops and returns normally, leaving the files written so far (an item cut
// short is removed, never left half-written). Raises as
// described at the top of this file.
void Extract(const std::string& archive, const std::string& destination,
             const ProgressCallback& progress, const CancelCallback& cancel);

namespace internal {

// How many readers Extract may decode with at once (0: one per processor, up
// to 4) and how many unpacked bytes each must at least get; tests lower the
// second to split small archives.
void SetParallelExtraction(unsigned max_workers, uint64_t bytes_per_worker);

// The memory the readers of one extraction may hold together (each holds a
// dictionary and its buffers); 0, the default, is a quarter of the physical
// memory the system has free when the extraction starts. There is always at
// least one reader.
void SetReaderMemoryBudget(uint64_t bytes);

// Called on a reader's thread each time a reader claims a share of items
// (readers that decode every block themselves claim shares one after the
// other): the share's number and its first item. Set it while no
// extraction runs; empty to stop.
void SetShareObserver(std::function<void(size_t number, size_t first_item)> observer);

}  // namespace internal

}  // namespace w7zip
