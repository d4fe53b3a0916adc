/*
 * Maps each AccessibleRole to its fixed English name.
 */
#include "platform/accessibility.h"

namespace lzelvo_setup {

const char* AccessibleRoleName(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::kPushButton:
      return "push button";
    case AccessibleRole::kCheckBox:
      return "check box";
    case AccessibleRole::kLink:
      return "link";
    case AccessibleRole::kStaticText:
      return "static text";
    case AccessibleRole::kEditableText:
      return "editable text";
    case AccessibleRole::kProgressBar:
      return "progress bar";
    case AccessibleRole::kGraphic:
      return "graphic";
  }
  // Reached only for a value outside the enumeration, which gets "unknown".
  return "unknown";
}

}  // namespace lzelvo_setup
