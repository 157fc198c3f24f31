// handles.cpp
