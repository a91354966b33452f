// Quadratic dot-gain grid: N input channels to N output channels. Output c
// follows, along input c, the parabola through (0, 0), (0.5, q) and (1, 1);
// the mid value q depends on the other inputs through a tensor-product
// quadratic over a grid of three nodes (0, 0.5, 1) per other channel.
//
// Block c of the knot values holds q for channel c at the nodes of the grid of
// the other channels (first other channel most significant). Every block has
// 3^N entries, of which only the first 3^(N-1) are read; the rest are kept and
// saved as they are. A new interpolator holds 0.5 everywhere: the identity.
//
// Evaluation writes the object's work lists and allocates nothing: one object
// is evaluated by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

class qvDictionary;

class qvMDQuadraticInterp {
public:
    // "mdqu"
    static constexpr uint32_t kClassCode = 0x6D647175u;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMaxInChannels = 16;
    static constexpr uint32_t kMaxOutChannels = 36;

    // More than 16 inputs or 36 outputs raise qvArgumentOutOfRangeException
    // "Too many channels specified for grid"; fewer than two inputs
    // qvArgumentOutOfRangeException "Too few channels specified for grid";
    // output and input counts that differ qvArgumentInvalidException
    // "Output channel count differs from input channel count".
    qvMDQuadraticInterp(uint32_t numInChannels, uint32_t numOutChannels);
    qvMDQuadraticInterp(const qvMDQuadraticInterp& other) = default;
    qvMDQuadraticInterp& operator=(const qvMDQuadraticInterp& other) = default;
    virtual ~qvMDQuadraticInterp();

    // input holds N values and output numOutChannels values, otherwise
    // qvArgumentInvalidException "Incorrect number of channels in parameter".
    // Inputs outside 0 .. 1 are not clamped.
    void Evaluate(const std::vector<double>& input, std::vector<double>& output);
    // Output channel c. An input of another length raises
    // qvArgumentInvalidException as Evaluate does; a channel at or above the
    // output count qvArgumentOutOfRangeException "Invalid channel index".
    double EvaluateChannel(const std::vector<double>& input, uint32_t c);

    // nodeIndices holds N node indices (0, 1, 2) of a node of the full grid.
    // Own index 0 gives 0, own index 1 the knot, any other 1.
    void GetValuesAtNode(const std::vector<uint32_t>& nodeIndices, std::vector<double>& values) const;
    // Stores values[c] for every channel c whose own node index is 1.
    void SetValuesAtNode(const std::vector<uint32_t>& nodeIndices, const std::vector<double>& values);

    // 0, 0.5, 1: the node positions of every channel.
    static const std::vector<double>& GetKnots();
    // 3^N, the node count of the full grid.
    uint64_t GetNumNodes() const { return numNodes; }
    uint32_t GetNumInChannels() const { return numInChannels; }
    uint32_t GetNumOutChannels() const { return numOutChannels; }
    const std::vector<std::vector<double>>& GetKnotValues() const { return knotValues; }

    // Wrong id or version: qvFileFormatException "Invalid qvMDQuadraticInterp
    // dictionary version"; a missing key, a "knotValues" list of another length
    // than numOutChannels x 3^N or a value that is not finite:
    // qvFileFormatException "qvMDQuadraticInterp dictionary malformed"; the
    // counts are checked as by the constructor. Everything is checked before
    // the object changes.
    virtual void Load(const qvDictionary& dictionary);
    virtual void Save(qvDictionary& dictionary) const;
    // Nothing to prepare.
    virtual void Prepare();

private:
    static void CheckCounts(uint32_t numIn, uint32_t numOut);
    // Output channel c of an input already checked.
    double Channel(const std::vector<double>& input, uint32_t c);
    void Build(uint32_t numIn, uint32_t numOut);
    // Element index of the other channels' node indices in the grid of N - 1
    // channels; a node index above 2 raises qvArgumentOutOfRangeException.
    uint64_t OtherElementIndex(const std::vector<uint32_t>& nodeIndices, uint32_t c) const;

    uint32_t numInChannels = 0;
    uint32_t numOutChannels = 0;
    std::vector<std::vector<double>> knotValues;
    std::vector<double> work;    // 3^(N-2) values: the grid reached while reducing
    std::vector<double> others;  // the N - 1 inputs other than the channel evaluated
    uint64_t numNodes = 0;
};
