// decoder_bench ARCHIVE DICT [ROUNDS]
// Decodes the LZMA2 stream of a one-block 7z archive (its packed stream
// starts right after the 32-byte signature header; DICT is the dictionary
// size as `7zz l -slt` shows it after "LZMA2:", "6m", "64k" or "24" for
// 2^24 bytes) with liblzma and
// with 7-Zip's own C decoder (Lzma2Dec.c), one thread each, alternately, and
// prints each one's best processor time and the ratio. Built by
// decoders.sh, which fetches 7-Zip's C sources from Debian's source package.
#include <lzma.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" {
#include "Lzma2Dec.h"
}

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<uint8_t> out_buffer(1 << 20);

uint64_t DecodeLiblzma(const std::vector<uint8_t>& in, uint8_t prop) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, &prop, 1) != LZMA_OK) std::abort();
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) std::abort();
  free(filters[0].options);
  s.next_in = in.data();
  s.avail_in = in.size();
  uint64_t total = 0;
  for (;;) {
    s.next_out = out_buffer.data();
    s.avail_out = out_buffer.size();
    const lzma_ret r = lzma_code(&s, LZMA_RUN);
    total += out_buffer.size() - s.avail_out;
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) std::abort();
  }
  lzma_end(&s);
  return total;
}

void* Alloc(ISzAllocPtr, size_t size) { return std::malloc(size); }
void Free(ISzAllocPtr, void* p) { std::free(p); }
const ISzAlloc kAlloc = {Alloc, Free};

uint64_t DecodeSevenZip(const std::vector<uint8_t>& in, uint8_t prop) {
  CLzma2Dec dec;
  Lzma2Dec_CONSTRUCT(&dec);
  if (Lzma2Dec_Allocate(&dec, prop, &kAlloc) != SZ_OK) std::abort();
  Lzma2Dec_Init(&dec);
  size_t pos = 0;
  uint64_t total = 0;
  for (;;) {
    SizeT out_size = out_buffer.size();
    SizeT in_size = in.size() - pos;
    ELzmaStatus status;
    if (Lzma2Dec_DecodeToBuf(&dec, out_buffer.data(), &out_size, in.data() + pos, &in_size,
                             LZMA_FINISH_ANY, &status) != SZ_OK) {
      std::abort();
    }
    pos += in_size;
    total += out_size;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) break;
    if (out_size == 0 && in_size == 0) std::abort();
  }
  Lzma2Dec_Free(&dec, &kAlloc);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: decoder_bench ARCHIVE DICT [ROUNDS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::vector<uint8_t> in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  in.erase(in.begin(), in.begin() + 32);
  // The dictionary size as the LZMA2 property byte: the smallest p with
  // (2 | (p & 1)) << (p / 2 + 11) at least the size.
  char* unit = nullptr;
  uint64_t dict = std::strtoull(argv[2], &unit, 10);
  if (*unit == 'k') dict <<= 10;
  if (*unit == 'm') dict <<= 20;
  if (*unit == '\0' && dict < 32) dict = 1ull << dict;
  uint8_t prop = 0;
  while (prop < 40 && (static_cast<uint64_t>(2 | (prop & 1)) << (prop / 2 + 11)) < dict) ++prop;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  double best_xz = 1e9, best_7z = 1e9;
  uint64_t bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    double t = CpuSeconds();
    bytes = DecodeLiblzma(in, prop);
    best_xz = std::min(best_xz, CpuSeconds() - t);
    t = CpuSeconds();
    if (DecodeSevenZip(in, prop) != bytes) std::abort();
    best_7z = std::min(best_7z, CpuSeconds() - t);
  }
  std::printf(
      "%llu bytes unpacked: liblzma %s %.3f s cpu, 7-Zip Lzma2Dec %.3f s cpu, ratio "
      "7-Zip/liblzma %.2f\n",
      static_cast<unsigned long long>(bytes), lzma_version_string(), best_xz, best_7z,
      best_7z / best_xz);
  return 0;
}
