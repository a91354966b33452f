// Reading measured charts from CGATS text, and the text operations that
// rebuild a chart's CGATS text (header extraction, data part, comments).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "ChartData/qvChartBase.h"
#include "ChartData/qvChartData.h"
#include "ChartData/qvDensityChartData.h"
#include "ColorSpaces/qvDensity.h"
#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ColorSpaces/qvXYZ.h"
#include "System/qvCountedPointer.h"
#include "Utilities/qvPath.h"

typedef int32_t qvCGATSFieldKind;
enum : qvCGATSFieldKind {
    IgnoredField = 1,
    SampleIdField = 2,
    ColorantField = 3,
    XYZField = 4,
    LabField = 5,
    DensityField = 6,
    SpectralField = 7,
};

struct qvCGATSField {
    qvCGATSFieldKind kind = IgnoredField;
    int32_t index = 0;
    std::string name;  // as the data format gives it, for messages
};

struct qvCGATSDataFormat {
    uint32_t fieldCount = 0;
    uint32_t colorantCount = 0;
    int32_t spectralCount = 0;
    int32_t firstWavelength = 0;
    bool xyzIncomplete = true;
    bool labIncomplete = true;
    bool noSpectral = true;
    bool densityIncomplete = true;
    std::vector<qvCGATSField> fields;
};

// One reader serves one read on one thread.
class qvCGATSReader {
public:
    static constexpr uint32_t kMaxFields = 150;
    static constexpr uint64_t kMaxRows = 10000001;
    // Header keyword stating the full-scale device value (1, 100 or 255); it
    // overrides the scale guessed from the largest device value.
    static constexpr const char* kScaleKeyword = "DEVICE_VALUE_SCALE";

    // Where a data block's colorant values first leave a scale, for messages.
    struct ColorantExtremes {
        double maxValue = 0.0;
        std::vector<double> channelMax;
        struct Place {
            bool found = false;
            uint64_t line = 0;
            size_t row = 0;
            const qvCGATSField* field = nullptr;
            double value = 0.0;
        };
        Place firstAbove100;   // or above the stated scale
        Place firstAbove255;
        // The first value below -1, -100 and -255: below the full value of
        // a scale, negated, a value fits that scale no more.
        Place firstBelow[3];
    };

    qvCGATSReader();
    qvCGATSReader(const qvCGATSReader&) = delete;
    qvCGATSReader& operator=(const qvCGATSReader&) = delete;
    virtual ~qvCGATSReader();

    // Code 16 when the file cannot be opened.
    void Open(const qvPath& path);
    void Open(const std::string& path);
    void OpenFromString(const std::string& text);

    qvCountedPointer<qvChartData> ReadChartData(const qvPath& path);
    qvCountedPointer<qvChartData> ReadChartData();
    qvCountedPointer<qvChartData> ReadChartDataFromString(const std::string& text);

    // Standard 0 takes the file's density fields; any other standard
    // computes densities from the file's spectra.
    qvCountedPointer<qvDensityChartData> ReadDensityChartData(const qvPath& path,
                                                              uint32_t standard);
    qvCountedPointer<qvDensityChartData> ReadDensityChartData(uint32_t standard);
    qvCountedPointer<qvDensityChartData> ReadDensityChartDataFromString(const std::string& text,
                                                                        uint32_t standard);

    // One chart from a profile's device-data text and CIE-data text, paired
    // row by row; the caller supplies the device space.
    qvCountedPointer<qvChartData> ReadChartDataFromDeviceAndCIEText(const qvDeviceSpace& space,
                                                                    const std::string& deviceText,
                                                                    const std::string& cieText);

    // The next token and the line it stands on. The buffer is reused.
    const std::string& NextToken(uint64_t& line);
    // Appends input characters to the current token until one of the
    // delimiters (a zero-terminated list) comes next or the input ends.
    // Every line end read (CR, LF, CR LF or LF CR) adds 1 to the line count
    // and is kept as its first character. With includeDelimiter, a graphic
    // delimiter (ASCII 33 to 126) that ended the scan is taken as well.
    void ReadUntil(const char* delimiters, bool includeDelimiter);
    const std::string& GetToken() const { return token; }
    // The next token that is not a comment (the last token read when the
    // input ends).
    const std::string& NextDataToken(uint64_t& line);
    // Advances past the next token equal to the keyword. When the input ends
    // first: with mustFind throws qvException(code, message), else false.
    bool SeekKeyword(const std::string& keyword, int32_t code, const std::string& message,
                     bool mustFind);
    qvCGATSDataFormat ReadDataFormat(std::vector<qvColorant>& colorants);
    // Returns whether the rows hold emissive (display) RGB spectra.
    bool ReadDataRows(const qvDeviceSpace& space, const qvCGATSDataFormat& format,
                      std::vector<qvDeviceCoord>& coords, std::vector<qvXYZ>& xyz,
                      std::vector<qvLabTriple>& lab, std::vector<qvStdSpectrum>& spectra,
                      std::vector<qvDensity>& densities, std::vector<std::string>& sampleIds);
    // Whether a block of device values of which one exceeds 100, with these
    // largest values per channel, reads as 8-bit values: some value reaches
    // 255, or every channel passes half of it. When not, *unreached is the
    // first channel that stays at half or below.
    static bool FitsEightBits(const std::vector<double>& channelMax, size_t* unreached = nullptr);
    // Whether the patches with a device value above 0.8 are on average
    // brighter than the all-zero patches (both present): the spectra of such
    // an RGB chart are emitted light, those of other charts densities.
    static bool HeavyPatchesOutshinePaper(const std::vector<qvDeviceCoord>& coords,
                                          const std::vector<qvStdSpectrum>& spectra);
    // The whole input text, beginning with "CGATS.5".
    qvChartTextPtr ReadChartText();
    qvCountedPointer<qvChartData> MakeChart(const qvCGATSDataFormat& format,
                                            const qvDeviceSpace& space,
                                            const std::vector<qvDeviceCoord>& coords,
                                            const std::vector<qvXYZ>& xyz,
                                            const std::vector<qvLabTriple>& lab,
                                            const std::vector<qvStdSpectrum>& spectra,
                                            const std::vector<std::string>& ids);
    static std::string EnsureFileIdentifier(const std::string& text);
    // Whether a first line is a file identifier (CGATS.17, CTI2, ...): one
    // plain token that is none of the keywords the reader acts on.
    static bool IsFileIdentifier(const std::string& line);

    // The header of a chart text: its lines with tokens tab-separated,
    // without the field counts, the format block and the data.
    std::string ExtractHeader(const std::string& text);
    // Inserts "#comment" as the second line of texts longer than 100 bytes.
    static qvChartTextPtr AddHeaderComment(const qvChartTextPtr& text, const std::string& comment);
    static std::string DensityStandardName(uint32_t standard);
    static std::string& RemoveTokenLines(std::string& text, const std::string& token);
    // Writes the chart's CGATS text to the file, creating or replacing it
    // whole (qvWriteFileAtomically; devices and pipes are written in place);
    // qvIOException, code 35, naming the file and the system's reason when it
    // cannot be written, the old file then kept as it was. A chart whose text
    // was emptied by removing patches is written with a text built from its
    // remaining patches.
    static void SaveChartData(const qvChartBase& chart, const qvPath& path);
    // The field and data part of a chart's CGATS text. Removes
    // "#DensityStandard" lines from the header of spectral and density charts.
    std::string BuildCGATSDataString(const qvChartBase* chart, std::string& header);
    // The first way in which two charts differ in what a chart text carries:
    // kind, patches, channels and colorants, sample identifiers, emissive
    // flag, and device values, colorimetry and spectra to six significant
    // digits (relative to the largest component of each value; of XYZ and
    // Lab, the one computed from the other to five). Empty when they agree:
    // a chart read, written and read again must agree with itself.
    static std::string ChartDifference(const qvChartData& first, const qvChartData& second);

    bool IsEmissive() const { return emissive; }
    bool GetNegativeSpectralClipped() const { return negativeSpectralClipped; }
    uint64_t GetLineNumber() const { return lineNumber; }

private:
    bool InputEnded() const { return input->eof(); }
    void SetInput(std::istream* stream);
    qvDeviceSpace SpaceFromColorants(const std::vector<qvColorant>& colorants);
    void ReadFormatAndRowsOf(const std::string& text, const qvDeviceSpace* space, bool isDeviceText,
                             qvCGATSDataFormat& format, std::vector<qvDeviceCoord>& coords,
                             std::vector<qvXYZ>& xyz, std::vector<qvLabTriple>& lab,
                             std::vector<qvStdSpectrum>& spectra,
                             std::vector<qvDensity>& densities, std::vector<std::string>& ids,
                             bool& rowsEmissive);
    void ScaleDeviceValues(std::vector<qvDeviceCoord>& coords, size_t first,
                           const qvCGATSDataFormat& format, const ColorantExtremes& extremes,
                           const std::vector<std::string>& sampleIds, size_t firstRow);
    // NextToken and NextDataToken scanned in place: the view points into the
    // input text and lasts until the input is replaced.
    std::string_view NextTokenView(uint64_t& line);
    std::string_view NextDataTokenView(uint64_t& line);

    // Every input is read whole into memory; textInput is `input` as such.
    class TextInput;
    TextInput* textInput = nullptr;

    bool negativeSpectralClipped = false;
    qvCountedPointer<std::istream> input;
    uint64_t lineNumber = 1;
    std::string token;
    bool emissive = false;
    // Full-scale device value stated in the header, 0 when none was stated.
    double statedScale = 0.0;
};
