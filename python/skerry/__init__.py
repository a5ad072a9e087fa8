"""Skerry: Python access to the data model of the Skerry desktop GIS."""
