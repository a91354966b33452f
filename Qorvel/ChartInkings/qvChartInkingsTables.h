// The fixed data of the built-in test charts: the CMYK percent table, the
// order lists of the published targets, the 8-bit tables and the Plenar
// table. Each is built once, on first use, by the fixed rule written beside
// it (docs/chart_inkings_data.md gives the sources) and never changes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

typedef std::array<uint8_t, 4> qvPercentRow4;  // cyan, magenta, yellow, black in percent
typedef std::array<uint8_t, 4> qvByteRow4;     // cyan, magenta, yellow, black in 8-bit steps
typedef std::array<uint8_t, 7> qvPercentRow7;  // CMYK, red class, green, blue class in percent

// 1617 rows: rows 0 to 1484 the ECI2002 set, 1485 to 1616 the IT8.7/4 extras.
const std::vector<qvPercentRow4>& qvCMYKPercentTable();
// Row numbers of the percent table in chart order.
const std::vector<uint32_t>& qvIT874OrderList();    // 1617 entries, every row once
const std::vector<uint32_t>& qvECI2002OrderList();  // 1485 entries, every row once
const std::vector<uint32_t>& qvIT873OrderList();    // 928 entries from rows 0 to 1412
// The fixed 8-bit charts, in chart order.
const std::vector<qvByteRow4>& qvP2P25Table();   // 300 rows
const std::vector<qvByteRow4>& qvP2P51Table();   // 300 rows
const std::vector<qvByteRow4>& qvRW620Table();   // 620 rows
// 3780 rows in their fixed interleaved order.
const std::vector<qvPercentRow7>& qvPlenarPatchTable();
