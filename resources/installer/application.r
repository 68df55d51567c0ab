// Velkora Installer: the language-neutral resources. Texts are in en.lproj/texts.r (also compiled into this
// file) and ja.lproj/texts.r; messages come from the bundle's Localizable.strings.
resource 'MBAR' (128) { 128, 129, 130 };
resource 'dlgx' (128) { hex "0000 0000000F" };
resource 'dlgx' (129) { hex "0000 0000000F" };
resource 'dlgx' (130) { hex "0000 0000000F" };
