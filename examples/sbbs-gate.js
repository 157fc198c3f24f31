// sbbs-gate.js: a Synchronet module that runs the password door's program
// entry and the protected one after it only when the door itself said so
// for this call. Install in Synchronet's mods directory; a menu runs it as
//   bbs.exec("?sbbs-gate.js GUARDIX NEXTDOOR")
// with the internal codes of the door's entry and of the protected one.
// A menu entry alone gates nothing: Synchronet throws the status away.
"use strict";

var door = argv[0] || "GUARDIX";
var next = argv[1];
// Written by sbbs-gate beside the node's DOOR32.SYS only after the door
// exited 0. bbs.errorlevel is no proof: it reads 0 for a program ended by
// a signal, and keeps its earlier value (0 at logon) when the host ran
// nothing, as it does when the entry's start-up directory is missing.
var pass = system.node_dir + "guardix.pass";

function gate() {
	// A file left from an earlier call must not let this caller in.
	if (file_exists(pass) && !file_remove(pass))
		return "cannot remove " + pass;
	bbs.exec_xtrn(door);
	if (!file_exists(pass))
		return "no match (exit " + bbs.errorlevel + ")";
	// Taken away before the next step: it is this call's, once.
	if (!file_remove(pass))
		return "cannot remove " + pass;
	if (bbs.errorlevel !== 0)
		return "exit " + bbs.errorlevel;
	return null;
}

var refused = gate();
if (refused === null) {
	if (next)
		bbs.exec_xtrn(next);
} else {
	log(LOG_NOTICE, "guardix refused " + user.alias + " on node " + bbs.node_num + ": " + refused);
}
