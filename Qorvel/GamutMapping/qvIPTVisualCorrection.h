// The IPT visual correction: CIELab goes to cone responses adapted to the D50
// white, a power-law compression per cone (the BT.709 transfer function made
// odd-symmetric) and a matrix to one lightness and two opponent coordinates.
// The D50 white maps to (100, 0, 0). Saved as "vcip".
#pragma once

#include <vector>

#include "GamutMapping/qvVisualCorrection.h"
#include "PointInversion/qvMatrix.h"

class qvIPTVisualCorrection : public qvVisualCorrection {
public:
    qvIPTVisualCorrection();
    // Read (which accepts only "vcip" version 1), then Initialize.
    explicit qvIPTVisualCorrection(const qvDictionary& dictionary);
    qvIPTVisualCorrection(const qvIPTVisualCorrection&) = default;
    ~qvIPTVisualCorrection() override;

    qvCountedPointer<qvVisualCorrection> Clone() const override;
    // BuildMatrices with the parameters 0.49, 0.5, 1.3, 1.2.
    bool Initialize() override;
    // Read only, allocation-free: safe on several threads at once.
    qvLabTriple Correct(const qvLabTriple& lab) override;
    qvLabTriple InverseCorrect(const qvLabTriple& ipt) override;
    void Read(const qvDictionary& dictionary) override;
    void Write(qvDictionary& dictionary) const override;

    const qvMatrix& GetLMSToIPT() const { return lmsToIPT; }

    // The odd-symmetric BT.709 transfer function and its inverse.
    static double Transfer(double t);
    static double InverseTransfer(double t);

private:
    // The cone matrices of qvLMSConvert and the IPT matrix whose lightness row
    // is (p0, p1, 1 - p0 - p1) and whose opponent rows are scaled by p2 and p3.
    void BuildMatrices(const std::vector<double>& parameters);

    qvMatrix xyzToLMS;
    qvMatrix lmsToXYZ;
    qvMatrix lmsToIPT;
    qvMatrix iptToLMS;
};
