// Replaced by the programmer sources.
