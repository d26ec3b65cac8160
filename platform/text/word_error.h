// A word refused by its rule (a codec name, for example): the text, what it
// had to be and why, shown as "{} is not {}: {}" with the text quoted.
#pragma once

#include <string>

namespace qm::text {

struct WordError {
  std::string text;  // the word as given
  std::string what;  // what it had to be, e.g. "a codec name"
  std::string why;   // the reason, e.g. "it is empty"

  std::string message() const;
};

}  // namespace qm::text
