#pragma once

class QLineEdit;

namespace vorlix {

// The neon look for a text field: 13 px medium white text and cursor, 12 pixels of padding
// left and right and 10 above and below, on black with a 1-pixel cyan outline at 60 %,
// corner radius 6.
void applyNeonTextFieldStyle(QLineEdit* field);

} // namespace vorlix
