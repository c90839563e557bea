// The web pages in English: one file per language, named after it.
