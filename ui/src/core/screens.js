// The screens by section id. Each screen module adds its own; the frame reads the table to open
// a section, so neither imports the other.
export const screenRenderers = {};
