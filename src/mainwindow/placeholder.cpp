// Keeps the GUI library non-empty until the windows land.
