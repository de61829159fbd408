/*
 * Takes byte streams apart into NAL units, groups those into coded pictures, and converts unit
 * payloads to and from their unescaped form. Units are copied out of the stream, so they stay
 * valid after it is gone. An edit goes through splitAnnexB, unitToRbsp, rbspToUnit and joinAnnexB
 * in that order, because field positions only hold once the escape bytes are out.
 */
#include "support/AnnexB.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace oskelt_test {

std::vector<NalUnit> splitAnnexB(const std::vector<uint8_t>& stream) {
    std::vector<NalUnit> units;
    const size_t n = stream.size();
    // Offsets just past each 00 00 01.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < n; ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        // The next start offset less 3 is where its 00 00 01 begins; the loop then drops a fourth
        // start code byte or padding. In 00 00 00 01 40 01 00 00 00 01 42 the starts are 4 and 10,
        // end goes from 7 to 6, and the first unit is 40 01.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
        while (end > starts[k] && stream[end - 1] == 0)
            --end;
        units.push_back(
            NalUnit{std::vector<uint8_t>(stream.begin() + starts[k], stream.begin() + end)});
    }
    return units;
}

std::vector<uint8_t> joinAnnexB(const std::vector<NalUnit>& units) {
    std::vector<uint8_t> stream;
    for (const NalUnit& unit : units) {
        stream.insert(stream.end(), {0, 0, 0, 1});
        stream.insert(stream.end(), unit.bytes.begin(), unit.bytes.end());
    }
    return stream;
}

std::vector<std::vector<NalUnit>> splitAccessUnits(const std::vector<NalUnit>& units) {
    std::vector<std::vector<NalUnit>> groups;
    bool sawSlice = false;
    for (const NalUnit& unit : units) {
        const int type = unit.type();
        // These types open a group only after a slice, so a run of parameter sets stays with the
        // picture that follows it.
        const bool prefix = (type >= 32 && type <= 35) || type == 39;
        const bool startsGroup =
            groups.empty() || (sawSlice && (prefix || unit.firstSliceInPicture()));
        if (startsGroup) {
            groups.emplace_back();
            sawSlice = false;
        }
        groups.back().push_back(unit);
        if (unit.isVcl())
            sawSlice = true;
    }
    return groups;
}

std::vector<uint8_t> loadFixture(const std::string& relativePath) {
    const std::string path = std::string(OSKELT_FIXTURE_DIR) + "/" + relativePath;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read fixture " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

std::vector<uint8_t> unitToRbsp(const std::vector<uint8_t>& unit) {
    std::vector<uint8_t> rbsp;
    int zeros = 0;
    for (size_t i = 0; i < unit.size(); ++i) {
        // The count of zeros starts after the two header bytes. Payload 00 00 03 01 becomes 00 00
        // 01.
        if (i >= 2 && zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = (i >= 2 && unit[i] == 0) ? zeros + 1 : 0;
        rbsp.push_back(unit[i]);
    }
    return rbsp;
}

std::vector<uint8_t> rbspToUnit(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> unit;
    int zeros = 0;
    for (size_t i = 0; i < rbsp.size(); ++i) {
        // The count restarts before the current byte is counted, so four zero bytes become 00 00
        // 03 00 00.
        if (i >= 2 && zeros >= 2 && rbsp[i] <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(rbsp[i]);
        zeros = (i >= 2 && rbsp[i] == 0) ? zeros + 1 : 0;
    }
    return unit;
}

} // namespace oskelt_test
