// The core library's sources live beside this file.
