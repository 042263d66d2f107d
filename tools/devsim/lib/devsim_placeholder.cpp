// Keeps the library non-empty while the device model is built.
