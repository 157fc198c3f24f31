// files.cpp
