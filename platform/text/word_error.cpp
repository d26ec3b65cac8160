// The message of a refused word.
#include "platform/text/word_error.h"

#include "platform/text/quote.h"

namespace qm::text {

std::string WordError::message() const {
  std::string out = quoted_form(text);
  out += " is not ";
  out += what;
  out += ": ";
  out += why;
  return out;
}

}  // namespace qm::text
