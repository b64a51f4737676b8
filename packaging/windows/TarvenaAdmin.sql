-- Applied by packaging/windows/build.py after wixl: what TarvenaAdmin.wxs
-- cannot say because wixl has no element or attribute for it. One statement
-- a line; lines starting with "--" are comments.

-- No RemoveFile element: server.txt, which the program writes at the
-- installer's request, leaves with the Preset component (2: on uninstall).
INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `FileName`, `DirProperty`, `InstallMode`) VALUES ('RemovePreset', 'Preset', 'server.txt', 'INSTALLDIR', 2)

-- HKMU is written as root 4, which Windows Installer does not know: -1 is
-- the installation's own hive (HKLM per-machine, HKCU per-user).
UPDATE `Registry` SET `Root` = -1 WHERE `Root` = 4

-- No component conditions: the Preset component only with an address.
UPDATE `Component` SET `Condition` = 'SERVER' WHERE `Component` = 'Preset'

-- No Secure attribute: the properties that must reach the elevated
-- installer service when a user without rights starts a managed installation.
UPDATE `Property` SET `Value` = 'INSTALLDIR;MACHINE_FOLDER;MACHINE_PRODUCT;MACHINE_SERVER;NEWER_FOUND;PREVIOUS_FOUND;SERVER;USER_FOLDER;USER_SERVER' WHERE `Property` = 'SecureCustomProperties'

-- No custom action of wixl's runs a program of the Binary table: the preset
-- writer (see WritePreset in TarvenaAdmin.wxs) runs from there, never from
-- the install folder. 3074: a program in the Binary table (2), deferred
-- (1024), with the installer's rights (2048); its exit code is checked.
UPDATE `CustomAction` SET `Type` = 3074, `Source` = 'PresetWriter' WHERE `Action` = 'WritePreset'
