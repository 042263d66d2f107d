// The host of a precompiled header set: nothing of its own.
