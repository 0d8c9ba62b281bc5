// Placeholder until the key decoder is written.
