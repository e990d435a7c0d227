#pragma once

#include <QString>

// Display text of a measured value: "0.000" near zero, 3 decimals from 1000 on,
// 4 decimals from 1 on, otherwise 6 significant digits as printf's "%g" gives them.
// Always the C locale's decimal point, whatever the user's locale.
QString formatValue(float v);
