// The cancel of one operation, passed down from the one who may cancel it
// (the wizard's Cancel and Exit, a test) to everything that runs for it (the
// download, the unpacking, the installer's steps). Those below only read it:
// none of them ever clears it, so a cancel that comes before a callee starts
// is still seen when it does.
#pragma once

#include <atomic>

namespace lzelvo_setup {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Asks the operation to stop. Any thread; may come more than once.
  void Cancel() { cancelled_.store(true); }
  // Whether Cancel was called since the token was made or last Reset. Any
  // thread.
  bool IsCancelled() const { return cancelled_.load(); }
  // For the token's owner only, before it starts the next operation with the
  // same token; never called by those the token is passed to.
  void Reset() { cancelled_.store(false); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace lzelvo_setup
