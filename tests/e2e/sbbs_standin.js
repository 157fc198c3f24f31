// sbbs_standin.js: runs a Synchronet JavaScript module in Node's vm against a stand-in of the few objects it uses, as the host does (hosts/README.md).
//
//   node sbbs_standin.js SETUP.json
//
// SETUP: {script, argv, node_num, node_dir, relay_fd, drop, entries: {CODE: {dir, cmd}}}. An entry is run as
// bbs.exec_xtrn runs a native program entry: nothing at all when its start-up directory is missing, else
// the command line with %f (the drop file) and %# (the node) expanded, in that directory, with the relay
// socket as its descriptor relay_fd; bbs.errorlevel is then WEXITSTATUS (0 for a program ended by a
// signal), and keeps its value when nothing ran. Prints {ran, errorlevel, logs} as JSON.
"use strict";

const fs = require("fs");
const vm = require("vm");
const child_process = require("child_process");

const setup = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const ran = [];
const logs = [];

function expand(cmd) {
	return cmd.replace(/%([f#%])/g, (_, c) => (c === "f" ? setup.drop : c === "#" ? String(setup.node_num) : "%"));
}

function isDirectory(path) {
	try {
		return fs.statSync(path).isDirectory();
	} catch (e) {
		return false;
	}
}

const bbs = {
	node_num: setup.node_num,
	errorlevel: 0,  // as at logon
	exec_xtrn(code) {
		const entry = setup.entries[code];
		if (!entry || !isDirectory(entry.dir))
			return false;
		ran.push(code);
		if (!entry.cmd)
			return true;
		const words = expand(entry.cmd).split(/\s+/);
		const stdio = ["ignore", "ignore", "ignore"];
		while (stdio.length < setup.relay_fd)
			stdio.push("ignore");
		stdio[setup.relay_fd] = setup.relay_fd;
		const r = child_process.spawnSync(words[0], words.slice(1), {cwd: entry.dir, stdio});
		this.errorlevel = r.status === null ? 0 : r.status;
		return true;
	},
};

const sandbox = {
	argv: setup.argv,
	bbs,
	system: {node_dir: setup.node_dir},
	user: {alias: "A Caller"},
	LOG_NOTICE: 5,
	file_exists: (path) => fs.existsSync(path),
	file_remove(path) {
		try {
			fs.unlinkSync(path);
			return true;
		} catch (e) {
			return false;
		}
	},
	log: (level, text) => logs.push([level, text]),
};

vm.runInNewContext(fs.readFileSync(setup.script, "utf8"), sandbox, {filename: setup.script});
process.stdout.write(JSON.stringify({ran, errorlevel: bbs.errorlevel, logs}) + "\n");
