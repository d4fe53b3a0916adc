// Leak-checker suppressions for the GUI tests. The libraries named below keep
// process-lifetime caches that they never free (fontconfig's and Xft's font
// patterns and character sets) or lose one small block per decode (the
// toolkit's JPEG reader keeps its memory source manager: FLTK 1.4 reads in
// load_jpg_); none of it grows with use. Only the sanitizer build reads this hook.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libXft.so\n"
         "leak:Fl_JPEG_Image::Fl_JPEG_Image\n"
         "leak:Fl_JPEG_Image::load_jpg_\n";
}
