// Messages of the link errors.
#include "core/link/link_error.h"

#include <fmt/format.h>

#include "core/link/remote_url.h"
#include "platform/text/quote.h"

namespace qm::link {

std::string_view doing_word(Doing doing) { return doing == Doing::Read ? "read" : "fetch"; }

std::string link_for_display(std::string_view link) { return redact_user_info(link); }

std::string LinkError::message() const {
  struct Visitor {
    std::string operator()(const Malformed& e) const {
      return fmt::format("{} is not a schema link: {}", text::quoted_form(link_for_display(e.link)), e.why);
    }
    std::string operator()(const Environment& e) const { return fmt::format("{}: {}", e.name, e.why); }
    std::string operator()(const Unreachable& e) const {
      return fmt::format("{}: cannot {} the bundle: {}", link_for_display(e.link), doing_word(e.doing), e.why);
    }
    std::string operator()(const NotABundle& e) const {
      return fmt::format("{}: {}", link_for_display(e.link), e.why.message());
    }
    std::string operator()(const PinUnsatisfied& e) const {
      return fmt::format("{}: the bundle declares version {}, which the pin @{} does not admit",
                         link_for_display(e.link), e.declared.text(), e.pin.text());
    }
    std::string operator()(const NoCacheDir&) const {
      return "no schema cache directory: set QUILLMERE_SCHEMA_CACHE_DIR, XDG_CACHE_HOME or HOME";
    }
    std::string operator()(const Cache& e) const {
      return fmt::format("the schema cache at {}: {}", e.path.string(), e.why);
    }
    std::string operator()(const Register& e) const {
      return fmt::format("{}: {}", link_for_display(e.link), e.source.message());
    }
  };
  return std::visit(Visitor{}, error);
}

}  // namespace qm::link
