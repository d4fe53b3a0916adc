#include "gui/images.h"

#include <FL/Fl_Graphics_Driver.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/fl_draw.H>
#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "embedded/embedded_data.h"
#include "telemetry/sentry.h"

namespace lzelvo_setup {
namespace gui {

namespace {

// The pixels of `stream`, or null when it does not decode to exactly its
// size (pictures are built into the program: a build fault).
std::unique_ptr<uchar[]> Decode(const embedded::PictureStream& stream) {
  // One byte more than the pixels: a stream longer than its size fills it
  // and so fails, a stream of the right size ends before it.
  auto pixels = std::unique_ptr<uchar[]>(new uchar[stream.unpacked_size + 1]);
  lzma_stream decoder = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&decoder, UINT64_MAX) != LZMA_OK) return nullptr;
  decoder.next_in = stream.packed;
  decoder.avail_in = stream.packed_size;
  decoder.next_out = pixels.get();
  decoder.avail_out = stream.unpacked_size + 1;
  const lzma_ret result = lzma_code(&decoder, LZMA_FINISH);
  const bool whole = result == LZMA_STREAM_END && decoder.avail_out == 1;
  lzma_end(&decoder);
  return whole ? std::move(pixels) : nullptr;
}

// The pixels of `stream`, decoded on the first call from any thread and kept
// until the process ends; null when the stream does not decode (not tried
// again).
const uchar* Pixels(const embedded::PictureStream& stream) {
  static std::mutex mutex;
  // Never destroyed: the images point into the pixels until the process ends.
  static auto* decoded = new std::map<const embedded::PictureStream*, const uchar*>;
  const std::lock_guard<std::mutex> lock(mutex);
  auto found = decoded->find(&stream);
  if (found == decoded->end()) {
    found = decoded->emplace(&stream, Decode(stream).release()).first;
  }
  return found->second;
}

// The picture as an image over its stream's pixels; of width 0 (the
// toolkit's failed state, drawn as nothing) when the stream does not decode
// or does not hold the picture.
Fl_RGB_Image* Wrap(const embedded::RawPicture& picture) {
  const std::size_t size = static_cast<std::size_t>(picture.width) * picture.height * 4;
  const uchar* pixels = Pixels(*picture.stream);
  if (!pixels || picture.offset > picture.stream->unpacked_size ||
      size > picture.stream->unpacked_size - picture.offset) {
    return new Fl_RGB_Image(nullptr, 0, 0, 4);
  }
  return new Fl_RGB_Image(pixels + picture.offset, picture.width, picture.height, 4);
}

Fl_Image* DecodeJpeg(const embedded::EmbeddedFile& file) {
  return new Fl_JPEG_Image(file.name, file.data);
}

constexpr int kSets[] = {100, 150, 200};

int SetIndex(int set) { return set == 100 ? 0 : set == 150 ? 1 : 2; }

// Writes the set chosen the first time each set is drawn (GUI thread only).
void LogSet(int set, float scale) {
  static bool logged[3] = {false, false, false};
  bool& done = logged[SetIndex(set)];
  if (done) return;
  done = true;
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(scale));
  sentry().breadcrumb_writer("Main")
      << "Pictures: the " << set << " % set for display scale " << text;
}

}  // namespace

// A picture of a fixed layout size drawn from the pixel set that fits the
// drawing scale; a set is made on its first use and kept.
class ScaledPicture : public Fl_Image {
 public:
  ScaledPicture(int w, int h) : Fl_Image(w, h, 4) {}

  void draw(int x, int y, int w, int h, int cx, int cy) override {
    const float scale = fl_graphics_driver->scale();
    const int set = PictureSetFor(scale);
    Fl_Image* image = Set(set);
    LogSet(set, scale);
    if (image->fail() == 0) image->draw(x, y, w, h, cx, cy);
  }

  Fl_Image* copy(int w, int h) const override { return Set(100)->copy(w, h); }

  // The set (100, 150 or 200) decoded, drawn at the layout size.
  Fl_Image* Set(int set) const {
    Fl_Image*& image = images_[SetIndex(set)];
    if (!image) {
      image = Make(SetIndex(set));
      if (image->fail() == 0) image->scale(w(), h(), 0, 1);
    }
    return image;
  }

 private:
  // Decodes set `index` (0, 1, 2: 100, 150, 200 %).
  virtual Fl_Image* Make(int index) const = 0;

  mutable Fl_Image* images_[3] = {nullptr, nullptr, nullptr};
};

namespace {

// The sets made from `Source` (a RawPicture or an EmbeddedFile) by `make`.
template <typename Source>
class PictureFrom : public ScaledPicture {
 public:
  PictureFrom(const Source* const (&sources)[3], Fl_Image* (*make)(const Source&), int w, int h)
      : ScaledPicture(w, h), make_(make) {
    std::copy(sources, sources + 3, sources_);
  }

 private:
  Fl_Image* Make(int index) const override { return make_(*sources_[index]); }

  const Source* sources_[3];
  Fl_Image* (*make_)(const Source&);
};

Fl_Image* MakeRaw(const embedded::RawPicture& picture) { return Wrap(picture); }

Fl_Image* Scaled(const embedded::RawPicture& x1, const embedded::RawPicture& x150,
                 const embedded::RawPicture& x200) {
  const embedded::RawPicture* const sources[3] = {&x1, &x150, &x200};
  return new PictureFrom<embedded::RawPicture>(sources, &MakeRaw, x1.width, x1.height);
}

}  // namespace

int PictureSetFor(float scale) {
  for (int set : kSets) {
    if (scale <= set / 100.0f + 0.001f) return set;
  }
  return 200;
}

#define LZ_PICTURE(function, picture)                                     \
  Fl_Image* function() {                                                  \
    static Fl_Image* image = Scaled(picture, picture##150, picture##200); \
    return image;                                                         \
  }

LZ_PICTURE(BackgroundImage, embedded::kBackground)
LZ_PICTURE(PrimaryButtonImage, embedded::kPrimaryButton)
LZ_PICTURE(PrimaryButtonHoverImage, embedded::kPrimaryButtonHover)
LZ_PICTURE(ButtonDisabledImage, embedded::kButtonDisabled)
LZ_PICTURE(SecondaryButtonImage, embedded::kSecondaryButton)
LZ_PICTURE(SecondaryButtonHoverImage, embedded::kSecondaryButtonHover)
LZ_PICTURE(FolderButtonImage, embedded::kFolderButton)
LZ_PICTURE(FolderButtonHoverImage, embedded::kFolderButtonHover)
LZ_PICTURE(PathFieldImage, embedded::kPathField)
LZ_PICTURE(FolderIconImage, embedded::kFolderIcon)
LZ_PICTURE(GearIconImage, embedded::kGearIcon)
LZ_PICTURE(WarningIconImage, embedded::kWarningIcon)
LZ_PICTURE(ProgressTrackImage, embedded::kProgressTrack)
LZ_PICTURE(CloseImage, embedded::kCloseIcon)
LZ_PICTURE(CloseHoverImage, embedded::kCloseIconHover)
LZ_PICTURE(MinimizeImage, embedded::kMinimizeIcon)
LZ_PICTURE(MinimizeHoverImage, embedded::kMinimizeIconHover)
LZ_PICTURE(ProgressLeftImage, embedded::kProgressLeft)
LZ_PICTURE(ProgressCenterImage, embedded::kProgressCenter)
LZ_PICTURE(ProgressRightImage, embedded::kProgressRight)
LZ_PICTURE(CheckboxActiveImage, embedded::kCheckboxActive)
LZ_PICTURE(CheckboxActiveHoverImage, embedded::kCheckboxActiveHover)
LZ_PICTURE(CheckboxNormalImage, embedded::kCheckboxNormal)
LZ_PICTURE(CheckboxNormalHoverImage, embedded::kCheckboxNormalHover)
LZ_PICTURE(CheckboxDisabledImage, embedded::kCheckboxDisabled)

#undef LZ_PICTURE

Fl_RGB_Image* WindowIconImage() {
  static Fl_RGB_Image* image = Wrap(embedded::kWindowIcon);
  return image;
}

Fl_Image* SplashImage() {
  // The artwork has no 150 % set: the 200 % one is drawn smaller there.
  static const embedded::EmbeddedFile* const sources[3] = {
      &embedded::kSplashJpg, &embedded::kSplashJpg200, &embedded::kSplashJpg200};
  static Fl_Image* image = new PictureFrom<embedded::EmbeddedFile>(sources, &DecodeJpeg, 200, 423);
  return image;
}

Fl_RGB_Image* RawPictureForTesting(const embedded::RawPicture& picture) { return Wrap(picture); }

Fl_Image* PictureSetForTesting(Fl_Image* picture, int set) {
  auto* scaled = dynamic_cast<ScaledPicture*>(picture);
  return scaled ? scaled->Set(set) : nullptr;
}

}  // namespace gui
}  // namespace lzelvo_setup
