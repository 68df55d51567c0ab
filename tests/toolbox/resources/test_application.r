// A small application resource file for tests that need the application's own resources: the preference
// file's base name, error texts and a text template. Compiled at build time to gen/test_application.rsrc.

// 1: base name of the preference file; 2: header of error messages; 3: the question before quitting.
resource 'STR#' (130, "Application", purgeable) {
    "Velkora Preferences",
    "An error occurred.",
    "Apply the changes before quitting?"
};

// Fatal messages.
resource 'STR#' (200) {
    "The application cannot start.",
    "The key control definition cannot be registered.",
    "The keyboard window cannot be made.",
    "Memory is exhausted.",
    "The agent application is missing."
};

// Messages of the preference file.
resource 'STR#' (201) {
    "The preference file cannot be opened.",
    "The preference file cannot be written."
};

// A template with two places for a replacement.
resource 'TEXT' (128) { "The file \"%s\" could not be saved: %s." };
