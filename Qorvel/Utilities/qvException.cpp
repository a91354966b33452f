/*
 * Builds, copies and prints the engine's coded exceptions. Each object owns a private copy of its
 * inner exception, so a chain of causes outlives the handlers it was caught in. The public
 * constructors all end in the general one, which shortens the module path and clones the inner
 * exception. Descriptions are put together from the stored fields when they are asked for.
 */
#include "Utilities/qvException.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The module as the source tree names it ("System/qvCountedPointer.h"),
// whatever path the compiler was given: the build maps the engine's folder
// away from an absolute path, and a path relative to the build folder (as a
// compiler cache gives one) names it from its top alike.
std::string qvExceptionModuleName(const std::string& path) {
    // For "../../Qorvel/Utilities/qvException.h" the loop stops at 6 and the folder name takes it
    // to 13, leaving "Utilities/qvException.h".
    size_t from = 0;
    while (path.compare(from, 3, "../") == 0) from += 3;
    // Without a leading "../" the path is kept whole, even when it begins with "Qorvel/".
    if (from == 0) return path;
    if (path.compare(from, 7, "Qorvel/") == 0) from += 7;
    return path.substr(from);
}

}  // namespace

qvException::qvException(int32_t code, const std::string& moduleName, uint32_t moduleLine)
    : qvException(code, "qvException", std::string(), nullptr, moduleName, moduleLine) {}

qvException::qvException(int32_t code, const std::string& message, const std::string& moduleName,
                         uint32_t moduleLine)
    : qvException(code, "qvException", message, nullptr, moduleName, moduleLine) {}

qvException::qvException(int32_t code, const qvException& inner, const std::string& moduleName,
                         uint32_t moduleLine)
    : qvException(code, "qvException", std::string(), &inner, moduleName, moduleLine) {}

qvException::qvException(int32_t code, const std::string& message, const qvException& inner,
                         const std::string& moduleName, uint32_t moduleLine)
    : qvException(code, "qvException", message, &inner, moduleName, moduleLine) {}

// The inner exception is cloned because the caller's object may be gone once its handler ends;
// Clone is virtual, so the copy keeps the derived class.
qvException::qvException(int32_t code, const std::string& exceptionName,
                         const std::string& message, const qvException* inner,
                         const std::string& moduleName, uint32_t moduleLine)
    : code_(code),
      moduleLine_(moduleLine),
      moduleName_(qvExceptionModuleName(moduleName)),
      message_(message),
      exceptionName_(exceptionName),
      inner_(inner ? inner->Clone() : nullptr) {}

// Cloning the inner exception copies the rest of the chain too, so no two objects ever delete the
// same one.
qvException::qvException(const qvException& other)
    : code_(other.code_),
      moduleLine_(other.moduleLine_),
      moduleName_(other.moduleName_),
      message_(other.message_),
      exceptionName_(other.exceptionName_),
      inner_(other.inner_ ? other.inner_->Clone() : nullptr) {}

qvException& qvException::operator=(const qvException& other) {
    if (this != &other) {
        // Cloned before the old chain is deleted, so a Clone that throws leaves this object
        // unchanged.
        qvException* inner = other.inner_ ? other.inner_->Clone() : nullptr;
        delete inner_;
        inner_ = inner;
        code_ = other.code_;
        moduleLine_ = other.moduleLine_;
        moduleName_ = other.moduleName_;
        message_ = other.message_;
        exceptionName_ = other.exceptionName_;
    }
    return *this;
}

qvException::~qvException() { delete inner_; }

std::string qvException::FormatMessage(const char* format, ...) const {
    if (format == nullptr) return exceptionName_;
    char buffer[4095];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A text that is too long gives a positive n and is simply cut; only a negative n means
    // failure.
    if (n < 0) return exceptionName_;
    return std::string(buffer);
}

std::string qvException::GetDescription() const {
    // The code is shown both ways: 25 prints as "0x00000019 = 25", and -1 as "0xffffffff = -1".
    const unsigned hex = static_cast<uint32_t>(code_);
    if (!message_.empty())
        return FormatMessage("Exception - %s (0x%08x = %d)\n%s\n%s (line: %d)\n",
                             exceptionName_.c_str(), hex, code_, message_.c_str(),
                             moduleName_.c_str(), static_cast<int>(moduleLine_));
    return FormatMessage("Exception - %s (0x%08x = %d)\n%s (line: %d)\n", exceptionName_.c_str(),
                         hex, code_, moduleName_.c_str(), static_cast<int>(moduleLine_));
}

std::string qvException::GetStackTrace() const {
    std::string text = GetDescription();
    int number = 1;
    // Uses GetDescription for the inner exceptions, since their own GetStackTrace would repeat the
    // rest of the chain at every level. The text lists causes, not call frames.
    for (const qvException* e = inner_; e != nullptr; e = e->inner_, ++number) {
        char header[32];
        std::snprintf(header, sizeof header, "\n[Inner %d] ", number);
        text += header;
        text += e->GetDescription();
    }
    return text;
}

// Goes through the copy constructor, so cloning logs no stack trace; the caller owns the result.
qvException* qvException::Clone() const { return new qvException(*this); }
