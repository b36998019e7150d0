"""The release: scripts/release.sh's zip, MSI and SHA256SUMS, byte-identical
from two runs of one commit, refused from a tree with changes, signed when
asked; and the MSI installed, upgraded, refused and removed by msiexec in a
Wine prefix of its own (a copy of the suite's freshly made one, so nothing
installed here reaches another module).

The script runs five times, once for the whole module, into folders under the
suite's work folder: build-a (kept between runs, so it is an incremental
build) and build-b (emptied first, a build from nothing), both of the tree's
VERSION; then in build-a the next patch version (QUILLON_RELEASE_VERSION) and
twice signed with a certificate made here."""

import fcntl
import hashlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import uuid
import zipfile
from pathlib import Path

import harness
from test_faults import fault_tool

REPO = harness.REPO
RELEASE_SH = REPO / "scripts" / "release.sh"
WORK = harness.WORK_ROOT / "release"
UPGRADE_CODE = "{563664DF-9798-49A7-A46E-B463CB18B4FC}"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
INSTALL_DIR = r"C:\Program Files\Quillon"
TRUST_E_NOSIGNATURE = 0x800B0100
TRUST_E_BAD_DIGEST = 0x80096010
# msiexec's 1603 (a fatal error during installation) as a Unix parent sees it.
MSI_FATAL_ERROR = 1603 & 0xFF
PASSWORD = "pa55-SIGNING-word"


def release_jobs():
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 2)
    return str(max(1, min(6, cores // 2)))


def run_release(out, build, extra_env=None, allow_dirty=True, root=REPO):
    """Runs the release script; returns its output (standard output and error
    together). Fails the module when it fails."""
    env = dict(os.environ)
    for name in ("QUILLON_SIGN_PFX", "QUILLON_SIGN_PASSWORD_FILE", "QUILLON_SIGN_TIMESTAMP_URL",
                 "QUILLON_RELEASE_VERSION", "SOURCE_DATE_EPOCH"):
        env.pop(name, None)
    env.update(extra_env or {})
    command = [str(root / "scripts" / "release.sh"), "--out", str(out), "--build-dir", str(build),
               "--jobs", release_jobs()] + (["--allow-dirty"] if allow_dirty else [])
    done = subprocess.run(command, env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=900)
    return done.returncode, done.stdout + done.stderr


class Releases:
    """The script's runs of the module, made once."""
    made = None
    error = None

    def __init__(self):
        self.version = (REPO / "VERSION").read_text().split()[0]
        major, minor, patch = self.version.split(".")
        self.next_version = "%s.%s.%d" % (major, minor, int(patch) + 1)
        self.epoch = int(subprocess.run(["git", "-C", str(REPO), "log", "-1", "--format=%ct"], check=True,
                                        capture_output=True, text=True).stdout)
        WORK.mkdir(parents=True, exist_ok=True)
        with open(WORK / "lock", "w") as lock:
            # Two suites at once share the incremental build folder in turn.
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.make()
        self.build_id = re.search(r"^release\.sh: Quillon %s \((\S+)\), " % re.escape(self.version),
                                  self.outputs["a"], re.M).group(1)

    def make(self):
        for old in WORK.glob("run-*"):
            owner = old.name[len("run-"):]
            if owner.isdigit() and not harness._pid_alive(int(owner)):
                shutil.rmtree(old, ignore_errors=True)
        self.root = WORK / ("run-%d" % os.getpid())
        shutil.rmtree(self.root, ignore_errors=True)
        self.root.mkdir()
        shutil.rmtree(WORK / "build-b", ignore_errors=True)
        self.signer = self.make_signer()
        sign_env = {"QUILLON_SIGN_PFX": str(self.signer / "signer.pfx"),
                    "QUILLON_SIGN_PASSWORD_FILE": str(self.signer / "password.txt")}
        runs = {"a": ("build-a", {}), "b": ("build-b", {}),
                "next": ("build-a", {"QUILLON_RELEASE_VERSION": self.next_version}),
                "signed": ("build-a", sign_env), "signed-again": ("build-a", sign_env)}
        self.dist, self.outputs = {}, {}
        for name, (build, env) in runs.items():
            self.dist[name] = self.root / ("dist-" + name)
            status, output = run_release(self.dist[name], WORK / build, env)
            if status != 0:
                raise AssertionError("release.sh (%s) failed with %d:\n%s" % (name, status, output))
            self.outputs[name] = output
        self.exe = {name: (WORK / build / "quillon-release.exe").read_bytes() for name, build in
                    (("b", "build-b"),)}

    def make_signer(self):
        folder = self.root / "signer"
        folder.mkdir()
        (folder / "password.txt").write_text(PASSWORD)
        quiet = dict(check=True, capture_output=True, stdin=subprocess.DEVNULL, timeout=120, cwd=folder)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem",
                        "-out", "cert.pem", "-days", "30", "-subj", "/CN=Quillon release test",
                        "-addext", "extendedKeyUsage=codeSigning"], **quiet)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", "key.pem", "-in", "cert.pem", "-out",
                        "signer.pfx", "-passout", "file:password.txt"], **quiet)
        return folder

    def name(self, version=None):
        return "quillon-%s-win64" % (version or self.version)

    def zip_path(self, run, version=None):
        return self.dist[run] / (self.name(version) + ".zip")

    def msi_path(self, run, version=None):
        return self.dist[run] / (self.name(version) + ".msi")

    def zipped_exe(self, run, target):
        with zipfile.ZipFile(self.zip_path(run, self.next_version if run == "next" else None)) as archive:
            target.write_bytes(archive.read(self.name(self.next_version if run == "next" else None)
                                            + "/quillon.exe"))
        return target


def releases():
    """The module's runs of the script; when they fail, every test that needs
    them fails with the same error."""
    if Releases.error is not None:
        raise AssertionError("the release script's runs failed before: %s" % Releases.error)
    if Releases.made is None:
        try:
            Releases.made = Releases()
        except Exception as error:
            Releases.error = error
            raise
    return Releases.made


def derived_guid(*words):
    return "{%s}" % str(uuid.uuid5(uuid.UUID(UPGRADE_CODE.strip("{}")), " ".join(words))).upper()


def msi_table(msi, table):
    """A table of the MSI as a list of dictionaries (msiinfo export)."""
    text = subprocess.run(["msiinfo", "export", str(msi), table], check=True, capture_output=True,
                          text=True).stdout
    lines = text.replace("\r", "").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def pe_header(data):
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return header


def shipped_files():
    """The files the zip and the MSI carry, as paths inside the package."""
    batch = subprocess.run(["git", "-C", str(REPO), "ls-files", "examples/batch/*.bat"], check=True,
                           capture_output=True, text=True).stdout.split()
    return sorted(["quillon.exe", "README.md", "docs/manual.md", "examples/quillon-complete.ini"] + batch)


class ReleaseFilesTest(unittest.TestCase):
    """What the script writes, read on Linux."""

    @classmethod
    def setUpClass(cls):
        cls.made = releases()

    def sums(self, run):
        return (self.made.dist[run] / "SHA256SUMS").read_text()

    def test_two_runs_of_one_commit_give_identical_files(self):
        made = self.made
        self.assertEqual(self.sums("a"), self.sums("b"))
        self.assertEqual(sorted(path.name for path in made.dist["a"].iterdir()),
                         sorted([made.name() + ".msi", made.name() + ".zip", "SHA256SUMS"]))
        # The sums are the files' own, and the exe built from nothing is the
        # one in the zip of the incremental build.
        for line in self.sums("a").splitlines():
            digest, name = line.split("  ")
            self.assertEqual(hashlib.sha256((made.dist["a"] / name).read_bytes()).hexdigest(), digest, name)
        exe_a = made.zipped_exe("a", made.root / "a.exe").read_bytes()
        self.assertEqual(exe_a, made.exe["b"])
        self.assertIn("release.sh: unsigned (set QUILLON_SIGN_PFX and QUILLON_SIGN_PASSWORD_FILE to sign)",
                      made.outputs["a"])

    def test_exe_has_no_link_stamp_nor_build_folder(self):
        exe = self.made.exe["b"]
        self.assertEqual(struct.unpack_from("<I", exe, pe_header(exe) + 8)[0], 0)
        for folder in (str(REPO), str(WORK)):
            self.assertNotIn(folder.encode(), exe)

    def test_zip_holds_the_files_dated_at_the_commit(self):
        made = self.made
        with zipfile.ZipFile(made.zip_path("a")) as archive:
            infos = archive.infolist()
            names = [info.filename for info in infos]
            self.assertEqual(names, sorted(made.name() + "/" + name for name in shipped_files()))
            stamp = time.gmtime(made.epoch)
            expected_date = (stamp.tm_year, stamp.tm_mon, stamp.tm_mday, stamp.tm_hour, stamp.tm_min,
                             stamp.tm_sec & ~1)
            for info in infos:
                self.assertEqual(info.date_time, expected_date, info.filename)
                inside = info.filename.split("/", 1)[1]
                if inside != "quillon.exe":
                    self.assertEqual(archive.read(info), (REPO / inside).read_bytes(), inside)

    def test_msi_codes_and_dates_come_from_version_and_commit(self):
        made = self.made
        msi = made.msi_path("a")
        properties = {row["Property"]: row["Value"] for row in msi_table(msi, "Property")}
        self.assertEqual(properties["ProductVersion"], made.version)
        self.assertEqual(properties["UpgradeCode"], UPGRADE_CODE)
        self.assertEqual(properties["ProductCode"], derived_guid("product", made.version))
        self.assertIn("SETTINGS", properties["SecureCustomProperties"].split(";"))
        self.assertIn("STARTATLOGON", properties["SecureCustomProperties"].split(";"))
        summary = subprocess.run(["msiinfo", "suminfo", str(msi)], check=True, capture_output=True,
                                 text=True).stdout
        package_code = derived_guid("package", made.version, str(made.epoch), made.build_id)
        self.assertIn("Revision number (UUID): %s" % package_code, summary)
        commit_time = time.strftime("%a %b %e %H:%M:%S %Y", time.gmtime(made.epoch))
        self.assertIn("Created: %s" % commit_time, summary)
        self.assertIn("Last saved: %s" % commit_time, summary)
        # The next version: another product and package, the same upgrade code.
        next_properties = {row["Property"]: row["Value"]
                           for row in msi_table(made.msi_path("next", made.next_version), "Property")}
        self.assertEqual(next_properties["UpgradeCode"], UPGRADE_CODE)
        self.assertEqual(next_properties["ProductVersion"], made.next_version)
        self.assertNotEqual(next_properties["ProductCode"], properties["ProductCode"])
        # The MSI installs what the zip carries, each file in its folder.
        directories = {row["Directory"]: row for row in msi_table(msi, "Directory")}

        def folder_of(directory):
            row = directories[directory]
            if directory == "INSTALLDIR":
                return ""
            return folder_of(row["Directory_Parent"]) + row["DefaultDir"] + "/"

        components = {row["Component"]: row for row in msi_table(msi, "Component")}
        installed = sorted(folder_of(components[row["Component_"]]["Directory_"]) + row["FileName"]
                           for row in msi_table(msi, "File"))
        self.assertEqual(installed, shipped_files())
        conditions = {name: row["Condition"] for name, row in components.items()}
        self.assertEqual(conditions["RunAtLogon"], 'STARTATLOGON = "1" OR REMOVE ~= "ALL"')

    def test_signed_runs_verify_and_repeat(self):
        made = self.made
        output = made.outputs["signed"]
        self.assertIn("release.sh: signed the exe and the MSI with signer.pfx", output)
        self.assertNotIn(PASSWORD, output)
        for log in (WORK / "build-a").glob("*.log"):
            self.assertNotIn(PASSWORD, log.read_text(errors="replace"), log)
        exe = made.zipped_exe("signed", made.root / "signed.exe")
        for path in (exe, made.msi_path("signed")):
            verify = subprocess.run(["osslsigncode", "verify", "-CAfile", str(made.signer / "cert.pem"), "-in",
                                     str(path)], capture_output=True, text=True, timeout=120)
            self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
            self.assertIn("Succeeded", verify.stdout)
        # Unsigned files fail the same check.
        unsigned = subprocess.run(["osslsigncode", "verify", "-CAfile", str(made.signer / "cert.pem"), "-in",
                                   str(made.msi_path("a"))], capture_output=True, text=True, timeout=120)
        self.assertNotEqual(unsigned.returncode, 0)
        # Without a time-stamp server the signing time is the commit's: a
        # second signed run gives the same bytes, and the signature removed
        # gives back the unsigned exe.
        self.assertEqual(self.sums("signed"), self.sums("signed-again"))
        self.assertNotEqual(self.sums("signed"), self.sums("a"))
        stripped = made.root / "stripped.exe"
        subprocess.run(["osslsigncode", "remove-signature", "-in", str(exe), "-out", str(stripped)], check=True,
                       capture_output=True, timeout=120)
        self.assertEqual(stripped.read_bytes(), made.exe["b"])

    def test_tree_with_changes_is_refused(self):
        made = self.made
        clone = made.root / "clone"
        git = dict(check=True, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        subprocess.run(["git", "clone", "-q", str(REPO), str(clone)], **git)
        # The clone's commit holds this tree's release script, whatever HEAD has.
        for path in (Path("scripts/release.sh"), Path("packaging")):
            if (REPO / path).is_dir():
                shutil.rmtree(clone / path, ignore_errors=True)
                shutil.copytree(REPO / path, clone / path)
            else:
                shutil.copy2(REPO / path, clone / path)
        subprocess.run(["git", "-C", str(clone), "add", "-A"], **git)
        subprocess.run(["git", "-C", str(clone), "-c", "user.name=test", "-c", "user.email=test@localhost",
                        "commit", "-q", "--allow-empty", "-m", "The release script of the tree under test"], **git)
        out, build = made.root / "clone-dist", made.root / "clone-build"
        # A clean tree passes the check and meets the next ones, which refuse
        # before anything is built.
        for env, refusal in (({"QUILLON_RELEASE_VERSION": "9.x"},
                              "the release number must be MAJOR.MINOR.PATCH, not '9.x'"),
                             ({"QUILLON_SIGN_PFX": str(made.signer / "signer.pfx")},
                              "signing needs both QUILLON_SIGN_PFX and QUILLON_SIGN_PASSWORD_FILE")):
            with self.subTest(refusal=refusal):
                status, output = run_release(out, build, env, allow_dirty=False, root=clone)
                self.assertEqual((status, output.strip()), (1, "release.sh: " + refusal))
                self.assertFalse(out.exists() or build.exists())
        for change in ("untracked", "modified"):
            with self.subTest(change=change):
                if change == "untracked":
                    (clone / "notes.txt").write_text("draft\n")
                else:
                    (clone / "notes.txt").unlink()
                    with open(clone / "README.md", "a") as readme:
                        readme.write("draft\n")
                status, output = run_release(out, build, allow_dirty=False, root=clone)
                self.assertEqual(status, 1)
                self.assertIn("release.sh: the tree has changes (listed above); commit or stash them, or pass "
                              "--allow-dirty to build from it anyway", output)
                self.assertIn("notes.txt" if change == "untracked" else "README.md", output)
                self.assertFalse(out.exists() or build.exists())


class WinePrefix:
    """A Wine session of the module's own: a fresh copy of the suite's new
    prefix, with its own display and wineserver."""

    def __init__(self, folder):
        self.session = harness.WineSession()
        try:
            self.session.start(run_dir=folder)
        except Exception:
            self.session.stop()
            raise
        self.drive_c = Path(self.session.env["WINEPREFIX"]) / "drive_c"

    def stop(self):
        self.session.stop()

    def run(self, program, *args, timeout=120):
        """Runs a Wine program to its end; returns (exit status, its output).
        The output goes through a file: the prefix's service processes, which
        the first program starts, would hold a pipe open."""
        with tempfile.TemporaryFile() as output:
            process = self.session.wine(program, *args, stdout=output, stderr=subprocess.DEVNULL)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                harness.end_process(process, kill=True)
                raise
            output.seek(0)
            return process.returncode, output.read().decode("latin-1").replace("\r\n", "\n")

    def reg_query(self, key, *args):
        """The values of key (and with /s its subkeys) as {key: {name: value}};
        empty when the key does not exist."""
        status, text = self.run("reg", "query", key, *args)
        if status != 0:
            return {}
        found, current = {}, None
        for line in text.split("\n"):
            if line.startswith("HKEY_"):
                current = found.setdefault(line.strip(), {})
            elif current is not None and line.startswith("    "):
                parts = re.split(r" {4}", line.strip(), maxsplit=2)
                if len(parts) >= 2:
                    current[parts[0]] = parts[2] if len(parts) == 3 else ""
        return found

    def host_path(self, windows_path):
        assert windows_path.startswith("C:\\")
        return self.drive_c.joinpath(*windows_path[3:].split("\\"))


class InstallTest(unittest.TestCase):
    """msiexec in a prefix of the module's own. Every test starts with
    nothing of Quillon installed and leaves it so."""

    @classmethod
    def setUpClass(cls):
        cls.made = releases()
        cls.fileinfo = fault_tool("fileinfo", ["version", "wintrust"])
        cls.wine = WinePrefix(cls.made.root / "wine")
        cls.addClassCleanup(cls.wine.stop)

    def setUp(self):
        self.logs = self.made.root / "msi-logs" / self.id().rsplit(".", 1)[-1]
        self.logs.mkdir(parents=True, exist_ok=True)
        self.addCleanup(self.remove_everything)
        self.assertEqual(self.entries(), {})

    def remove_everything(self):
        for key in self.entries():
            self.wine.run("msiexec", "/x", key.rsplit("\\", 1)[-1], "/qn")

    def msiexec(self, action, msi, *properties):
        log = self.logs / ("%02d-%s.log" % (len(list(self.logs.iterdir())), action.strip("/")))
        status, _ = self.wine.run("msiexec", action, harness.win_path(msi), "/qn", "/l*v", harness.win_path(log),
                                  *properties)
        return status

    def entries(self):
        """The Programs and Features entries of Quillon: {key: values}."""
        return {key: values for key, values in self.wine.reg_query(UNINSTALL_KEY, "/s").items()
                if values.get("DisplayName") == "Quillon"}

    def run_value(self):
        return self.wine.reg_query(RUN_KEY).get("HKEY_LOCAL_MACHINE\\" + RUN_KEY[5:], {}).get("Quillon")

    def shortcuts(self):
        return sorted(self.wine.drive_c.glob("**/Start Menu/Programs/Quillon.lnk"))

    def installed_version(self):
        status, text = self.wine.run(self.fileinfo, "version", INSTALL_DIR + "\\quillon.exe")
        self.assertEqual(status, 0, text)
        return text

    def assert_installed(self, version):
        entries = self.entries()
        self.assertEqual(len(entries), 1, entries)
        (key, values), = entries.items()
        self.assertEqual(key.rsplit("\\", 1)[-1], derived_guid("product", version))
        self.assertEqual(values["DisplayVersion"], version)
        self.assertEqual(values["Publisher"], "Quillon")
        dotted = version + ".0"
        self.assertEqual(self.installed_version().split("\n")[:8], [
            "fixed %s %s" % (dotted, dotted), "CompanyName=Quillon",
            "FileDescription=Quillon daily navigation-mesh build runner", "FileVersion=" + dotted,
            "InternalName=quillon", "OriginalFilename=quillon.exe", "ProductName=Quillon",
            "ProductVersion=%s (%s)" % (version, self.made.build_id)])

    def test_install_puts_files_shortcut_entry_and_run_value(self):
        made = self.made
        self.assertEqual(self.msiexec("/i", made.msi_path("a"), r"SETTINGS=D:\nav\nightly.ini", "STARTATLOGON=1"), 0)
        self.assert_installed(made.version)
        folder = self.wine.host_path(INSTALL_DIR)
        installed = sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if path.is_file())
        self.assertEqual(installed, shipped_files())
        with zipfile.ZipFile(made.zip_path("a")) as archive:
            for name in shipped_files():
                self.assertEqual((folder / name).read_bytes(), archive.read(made.name() + "/" + name), name)
        self.assertEqual(self.run_value(),
                         r'"C:\Program Files\Quillon\quillon.exe" "D:\nav\nightly.ini" /schedule /tray /catch-up')
        # Wine puts an all-users shortcut in the user's Start menu.
        shortcuts = self.shortcuts()
        self.assertEqual(len(shortcuts), 1, shortcuts)
        self.assertIn("quillon.exe".encode("utf-16-le"), shortcuts[0].read_bytes().lower())

    def test_install_without_startatlogon_writes_no_run_value(self):
        self.assertEqual(self.msiexec("/i", self.made.msi_path("a"), r"SETTINGS=D:\nav\nightly.ini"), 0)
        self.assert_installed(self.made.version)
        self.assertIsNone(self.run_value())

    def test_startatlogon_without_settings_is_refused(self):
        self.assertEqual(self.msiexec("/i", self.made.msi_path("a"), "STARTATLOGON=1"), MSI_FATAL_ERROR)
        self.assertEqual(self.entries(), {})
        self.assertFalse(self.wine.host_path(INSTALL_DIR).exists())
        self.assertIsNone(self.run_value())

    def test_version_option_of_the_installed_exe(self):
        self.assertEqual(self.msiexec("/i", self.made.msi_path("a")), 0)
        status, text = self.wine.run(INSTALL_DIR + "\\quillon.exe", "/version")
        self.assertEqual((status, text.rstrip()), (0, "Quillon %s (%s)" % (self.made.version, self.made.build_id)))

    def test_newer_upgrades_in_place_and_older_is_refused(self):
        made = self.made
        self.assertEqual(self.msiexec("/i", made.msi_path("a"), r"SETTINGS=D:\nav\nightly.ini", "STARTATLOGON=1"), 0)
        self.assert_installed(made.version)
        self.assertEqual(self.msiexec("/i", made.msi_path("next", made.next_version)), 0)
        self.assert_installed(made.next_version)
        self.assertEqual(len(self.shortcuts()), 1)
        # The installed version's choices carry over.
        self.assertEqual(self.run_value(),
                         r'"C:\Program Files\Quillon\quillon.exe" "D:\nav\nightly.ini" /schedule /tray /catch-up')
        self.assertEqual(self.msiexec("/i", made.msi_path("a"), r"SETTINGS=D:\nav\nightly.ini", "STARTATLOGON=1"),
                         MSI_FATAL_ERROR)
        self.assert_installed(made.next_version)

    def test_upgrade_takes_the_command_lines_choices_over_the_kept_ones(self):
        made = self.made
        cases = (((r"SETTINGS=E:\other.ini",),
                  r'"C:\Program Files\Quillon\quillon.exe" "E:\other.ini" /schedule /tray /catch-up'),
                 (("STARTATLOGON=0",), None))
        for properties, run_value in cases:
            with self.subTest(properties=properties):
                self.assertEqual(self.msiexec("/i", made.msi_path("a"), r"SETTINGS=D:\nav\nightly.ini",
                                              "STARTATLOGON=1"), 0)
                self.assertEqual(self.msiexec("/i", made.msi_path("next", made.next_version), *properties), 0)
                self.assert_installed(made.next_version)
                self.assertEqual(self.run_value(), run_value)
                self.remove_everything()

    def test_uninstall_leaves_only_the_users_files(self):
        made = self.made
        self.assertEqual(self.msiexec("/i", made.msi_path("a"), r"SETTINGS=C:\nav\nightly.ini", "STARTATLOGON=1"), 0)
        folder = self.wine.host_path(INSTALL_DIR)
        beside = self.wine.host_path(r"C:\nav")
        beside.mkdir(parents=True, exist_ok=True)
        user_files = {}
        for where in (folder, beside):
            for name in ("nightly.ini", "Quillon_nightly.log", "Quillon_nightly.history.csv",
                         "Quillon_nightly.html", "Quillon_nightly.junit.xml", "quillon.prom"):
                (where / name).write_text("%s of the user\r\n" % name)
                user_files[where / name] = (where / name).read_bytes()
        self.assertEqual(self.msiexec("/x", made.msi_path("a")), 0)
        self.assertEqual(self.entries(), {})
        self.assertIsNone(self.run_value())
        self.assertEqual(self.wine.reg_query(r"HKLM\Software\Quillon"), {})
        self.assertEqual(self.shortcuts(), [])
        left = sorted(path for path in folder.rglob("*"))
        self.assertEqual(left, sorted(path for path in user_files if path.parent == folder))
        for path, content in user_files.items():
            self.assertEqual(path.read_bytes(), content, path)

    def test_signature_checks_under_wine(self):
        made = self.made
        signed = made.zipped_exe("signed", made.root / "trust-signed.exe")
        unsigned = made.zipped_exe("a", made.root / "trust-unsigned.exe")
        # One byte of the first section's code changed: inside what the
        # signature covers.
        data = bytearray(signed.read_bytes())
        header = pe_header(data)
        sections = header + 24 + struct.unpack_from("<H", data, header + 20)[0]
        raw_start = struct.unpack_from("<I", data, sections + 20)[0]
        data[raw_start + 64] ^= 0xFF
        changed = made.root / "trust-changed.exe"
        changed.write_bytes(bytes(data))
        results = {}
        for path in (signed, changed, unsigned, made.msi_path("signed")):
            status, text = self.wine.run(self.fileinfo, "trust", harness.win_path(path))
            self.assertEqual(status, 0, text)
            results[path.name] = int(text.split()[1], 16)
        self.assertEqual(results, {signed.name: 0, changed.name: TRUST_E_BAD_DIGEST,
                                   unsigned.name: TRUST_E_NOSIGNATURE, made.msi_path("signed").name: 0})


if __name__ == "__main__":
    unittest.main()
