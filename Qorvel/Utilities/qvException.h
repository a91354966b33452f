// The engine's one family of coded exceptions.
//
// qvException is the root; every other class is an instance of
// qvExceptionTemplate<code, base>, so a handler that catches a base class also
// catches everything derived from it. The numeric codes are the engine's error
// numbers and reach callers of the exported interface unchanged.
#pragma once

#include <cstdint>
#include <string>

// Throw-site location: the unit's engine-relative path and the line.
#define QV_HERE __FILE__, static_cast<uint32_t>(__LINE__)

namespace qvExceptionDetail {
// Selects the forwarding constructor that template instances use to pass the
// most-derived class's code and name down to the root.
struct ForwardTag {};
}  // namespace qvExceptionDetail

class qvException {
public:
    qvException(int32_t code, const std::string& moduleName, uint32_t moduleLine);
    qvException(int32_t code, const std::string& message, const std::string& moduleName,
                uint32_t moduleLine);
    qvException(int32_t code, const qvException& inner, const std::string& moduleName,
                uint32_t moduleLine);
    qvException(int32_t code, const std::string& message, const qvException& inner,
                const std::string& moduleName, uint32_t moduleLine);
    // General form used by the template.
    qvException(int32_t code, const std::string& exceptionName, const std::string& message,
                const qvException* inner, const std::string& moduleName, uint32_t moduleLine);
    qvException(qvExceptionDetail::ForwardTag, int32_t code, const char* exceptionName,
                const std::string& message, const qvException* inner,
                const std::string& moduleName, uint32_t moduleLine)
        : qvException(code, exceptionName, message, inner, moduleName, moduleLine) {}
    qvException(const qvException& other);
    qvException& operator=(const qvException& other);
    virtual ~qvException();

    virtual std::string GetDescription() const;
    virtual std::string GetStackTrace() const;
    virtual qvException* Clone() const;

    int32_t GetCode() const { return code_; }
    uint32_t GetModuleLine() const { return moduleLine_; }
    const std::string& GetModuleName() const { return moduleName_; }
    const std::string& GetMessage() const { return message_; }
    const std::string& GetExceptionName() const { return exceptionName_; }
    const qvException* GetInnerException() const { return inner_; }

    // printf-style text of at most 4094 characters; the exception name when the
    // format is null or formatting fails.
    std::string FormatMessage(const char* format, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    int32_t code_;
    uint32_t moduleLine_;
    std::string moduleName_;
    std::string message_;
    std::string exceptionName_;
    qvException* inner_ = nullptr;
};

// Logs the current call stack when stack-trace logging is on (qvLogger).
void printStackTrace();

namespace qvExceptionDetail {
// Type-name text of each template instance.
template <int32_t Code> struct Name;
// Whether constructing an instance logs the stack trace (all but qvFormatException).
template <int32_t Code> inline constexpr bool kTraces = true;
template <> inline constexpr bool kTraces<25> = false;
}  // namespace qvExceptionDetail

template <int32_t Code, class Base>
class qvExceptionTemplate : public Base {
public:
    qvExceptionTemplate(const std::string& moduleName, uint32_t moduleLine)
        : Base(Traced(), Code, qvExceptionDetail::Name<Code>::text, std::string(), nullptr,
               moduleName, moduleLine) {}
    qvExceptionTemplate(const std::string& message, const std::string& moduleName,
                        uint32_t moduleLine)
        : Base(Traced(), Code, qvExceptionDetail::Name<Code>::text, message, nullptr, moduleName,
               moduleLine) {}
    qvExceptionTemplate(const qvException& inner, const std::string& moduleName,
                        uint32_t moduleLine)
        : Base(Traced(), Code, qvExceptionDetail::Name<Code>::text, std::string(), &inner,
               moduleName, moduleLine) {}
    qvExceptionTemplate(const qvExceptionTemplate&) = default;
    ~qvExceptionTemplate() override = default;

    qvException* Clone() const override { return new qvExceptionTemplate(*this); }

    // Used when this instance is the base of another one: the most-derived
    // class's code and name are stored and only its constructor traces.
    qvExceptionTemplate(qvExceptionDetail::ForwardTag tag, int32_t code, const char* name,
                        const std::string& message, const qvException* inner,
                        const std::string& moduleName, uint32_t moduleLine)
        : Base(tag, code, name, message, inner, moduleName, moduleLine) {}

private:
    // Runs before any base is constructed, so the trace is logged before anything is stored.
    static qvExceptionDetail::ForwardTag Traced() {
        if constexpr (qvExceptionDetail::kTraces<Code>) printStackTrace();
        return qvExceptionDetail::ForwardTag{};
    }
};

#define QV_DECLARE_EXCEPTION_NAME(code, text_)                                          \
    namespace qvExceptionDetail {                                                      \
    template <> struct Name<code> { static constexpr const char* text = text_; };      \
    }

QV_DECLARE_EXCEPTION_NAME(11, "qvNotImplementedException")
QV_DECLARE_EXCEPTION_NAME(12, "qvUnknownException")
QV_DECLARE_EXCEPTION_NAME(14, "qvCancelledException")
QV_DECLARE_EXCEPTION_NAME(15, "qvOutOfMemoryException")
QV_DECLARE_EXCEPTION_NAME(16, "qvFileNotFoundException")
QV_DECLARE_EXCEPTION_NAME(19, "qvNullPointerException")
QV_DECLARE_EXCEPTION_NAME(20, "qvDynamicCastException")
QV_DECLARE_EXCEPTION_NAME(21, "qvMemoryAccessException")
QV_DECLARE_EXCEPTION_NAME(22, "qvBufferOverflowException")
QV_DECLARE_EXCEPTION_NAME(23, "qvNotSupportedException")
QV_DECLARE_EXCEPTION_NAME(24, "qvInvalidOperationException")
QV_DECLARE_EXCEPTION_NAME(25, "qvFormatException")
QV_DECLARE_EXCEPTION_NAME(26, "qvArgumentException")
QV_DECLARE_EXCEPTION_NAME(27, "qvArgumentInvalidException")
QV_DECLARE_EXCEPTION_NAME(28, "qvArgumentNullException")
QV_DECLARE_EXCEPTION_NAME(29, "qvArgumentOutOfRangeException")
QV_DECLARE_EXCEPTION_NAME(30, "qvArithmeticException")
QV_DECLARE_EXCEPTION_NAME(31, "qvDivideByZeroException")
QV_DECLARE_EXCEPTION_NAME(35, "qvIOException")
QV_DECLARE_EXCEPTION_NAME(37, "qvEndOfStreamException")
QV_DECLARE_EXCEPTION_NAME(38, "qvStreamClosedException")
QV_DECLARE_EXCEPTION_NAME(107, "qvRuntimeException")
QV_DECLARE_EXCEPTION_NAME(90001, "qvModelIntegrityException")
QV_DECLARE_EXCEPTION_NAME(121000, "qvICCException")
QV_DECLARE_EXCEPTION_NAME(121001, "qvICCTagTypeException")
QV_DECLARE_EXCEPTION_NAME(121002, "qvICCTagDataException")
QV_DECLARE_EXCEPTION_NAME(121003, "qvICCTagCreateException")
QV_DECLARE_EXCEPTION_NAME(121004, "qvICCTagNotFoundException")
QV_DECLARE_EXCEPTION_NAME(121005, "qvICCInvalidProfileException")
QV_DECLARE_EXCEPTION_NAME(121006, "qvICCUnsupportedProfileException")
QV_DECLARE_EXCEPTION_NAME(210000, "qvFileFormatException")
#undef QV_DECLARE_EXCEPTION_NAME

typedef qvExceptionTemplate<11, qvException> qvNotImplementedException;
typedef qvExceptionTemplate<12, qvException> qvUnknownException;
typedef qvExceptionTemplate<14, qvException> qvCancelledException;
typedef qvExceptionTemplate<15, qvException> qvOutOfMemoryException;
typedef qvExceptionTemplate<19, qvException> qvNullPointerException;
typedef qvExceptionTemplate<20, qvException> qvDynamicCastException;
typedef qvExceptionTemplate<21, qvException> qvMemoryAccessException;
typedef qvExceptionTemplate<22, qvException> qvBufferOverflowException;
typedef qvExceptionTemplate<23, qvException> qvNotSupportedException;
typedef qvExceptionTemplate<24, qvException> qvInvalidOperationException;
typedef qvExceptionTemplate<25, qvException> qvFormatException;
typedef qvExceptionTemplate<26, qvException> qvArgumentException;
typedef qvExceptionTemplate<27, qvArgumentException> qvArgumentInvalidException;
typedef qvExceptionTemplate<28, qvArgumentException> qvArgumentNullException;
typedef qvExceptionTemplate<29, qvArgumentException> qvArgumentOutOfRangeException;
typedef qvExceptionTemplate<30, qvException> qvArithmeticException;
typedef qvExceptionTemplate<31, qvArithmeticException> qvDivideByZeroException;
typedef qvExceptionTemplate<35, qvException> qvIOException;
typedef qvExceptionTemplate<16, qvIOException> qvFileNotFoundException;
typedef qvExceptionTemplate<37, qvIOException> qvEndOfStreamException;
typedef qvExceptionTemplate<38, qvIOException> qvStreamClosedException;
typedef qvExceptionTemplate<107, qvException> qvRuntimeException;
typedef qvExceptionTemplate<90001, qvException> qvModelIntegrityException;
typedef qvExceptionTemplate<121000, qvException> qvICCException;
typedef qvExceptionTemplate<121001, qvICCException> qvICCTagTypeException;
typedef qvExceptionTemplate<121002, qvICCException> qvICCTagDataException;
typedef qvExceptionTemplate<121003, qvICCException> qvICCTagCreateException;
typedef qvExceptionTemplate<121004, qvICCException> qvICCTagNotFoundException;
typedef qvExceptionTemplate<121005, qvICCException> qvICCInvalidProfileException;
typedef qvExceptionTemplate<121006, qvICCException> qvICCUnsupportedProfileException;
typedef qvExceptionTemplate<210000, qvException> qvFileFormatException;
