{"key_id": "test-a", "signature": "r5UR8U+pJ0NSmhV2E8kx11HKDp4P3IpuojaNtNRNNiyViX3MJlAmPQ4yOmO0AejbJrGCR7w9Ma+zouYDkcSEbg=="}
